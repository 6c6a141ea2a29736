// movlark-dev script parse FILE|- | validate FILE | manifest | run FILE: the demo-script language
// from a shell.
#include "Command.hpp"
#include "InputText.hpp"

#include "Scripting/ScriptEngine.hpp"
#include "Driving/ScriptError.hpp"
#include "Scripting/ScriptParser.hpp"
#include "Scripting/ScriptPlatform.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"
#include "TestDoubles/SyntheticScriptCapture.hpp"

#include <unistd.h>

#include <cstdio>

#include <iostream>

namespace movlark::dev {

namespace MOVLARK_UNITY_ID {

// One line per statement: "<line>: <normalised source>  =>  <instruction with every field>".
int parse(const Args& args) {
    // Reading is bounded by the engine's own script limit, for a file as for standard input.
    std::string text =
        readInputText(args.positionalAt(1, "FILE (or - for standard input)"), ScriptEngine::maximumScriptBytes);
    try {
        for (const auto& located : ScriptParser().parse(text))
            std::cout << located.line() << ": " << located.source() << "  =>  "
                      << located.instruction().debugDescription() << "\n";
    } catch (const ScriptError& error) {
        std::cerr << error.errorDescription() << "\n";
        return 1;
    }
    return 0;
}

// Lets the engine check the file and print its lines through the callback. Only a ScriptError
// becomes status 1 here; other exceptions go on to the caller.
int validate(const Args& args) {
    std::string file = args.positionalAt(1, "FILE");
    ScriptEngine engine(false, false, [](const std::string& line) { std::cout << line << "\n"; });
    try {
        engine.validateFile(file);
    } catch (const ScriptError& error) {
        // Sends out the lines printed so far before the error text, so the two streams read in
        // order on one terminal.
        std::cout.flush();
        std::cerr << error.errorDescription() << "\n";
        return 1;
    }
    return 0;
}

// Takes no file and needs no engine object, since the manifest comes from a static call.
int manifest(const Args&) {
    std::cout << ScriptEngine::makeCommandManifest().toJSON().dump(2) << "\n";
    return 0;
}

// The engine's lines on standard output, each flushed at once (as `movlark run` writes them).
ScriptEngine::Output standardOutput() {
    // Writes by length, so a zero byte inside the text does not cut it short. The flush matters
    // when standard output is a pipe or a file, where stdio would otherwise hold lines back until
    // its buffer fills.
    auto write = [](const std::string& text, bool lineEnd) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (lineEnd) std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // The three callbacks take a whole line, text to which no line end is added, and the question
    // whether standard output is a terminal. Each writer holds its own copy of the lambda, so the
    // result stays valid after this function returns.
    return ScriptEngine::Output([write](const std::string& line) { write(line, true); },
                                [write](const std::string& text) { write(text, false); },
                                [] { return ::isatty(STDOUT_FILENO) == 1; });
}

// Runs a script as `movlark run` does and prints the output path. With --fake-capture the
// recordings come from SyntheticScriptCapture and the screen counts as granted; input, windows and
// the viewer stay real.
int runScript(const Args& args) {
    const std::string file = args.positionalAt(1, "FILE");
    const bool quiet = args.flag("quiet"), profile = args.flag("profile");
    try {
        // Optional because the two branches build the engine with different arguments, while the
        // run below is shared by both.
        std::optional<ScriptEngine> engine;
        if (args.flag("fake-capture")) {
            // The platform has its own line callback, made before the engine exists, so it has to
            // honour --quiet itself.
            ScriptPlatform platform = ScriptPlatform::system([quiet](const std::string& line) {
                if (!quiet) std::cout << line << std::endl;
            });
            platform.capture = std::make_shared<SyntheticScriptCapture>();
            // The real probe is asked for the accessibility state before the assignment replaces
            // it. Only the screen answer is forced to true.
            platform.permissions =
                std::make_shared<FakePermissionProbe>(true, platform.permissions->accessibilityTrusted());
            engine.emplace(quiet, profile, standardOutput(), std::move(platform));
        } else {
            engine.emplace(quiet, profile, standardOutput());
        }
        // The path is printed only once the run returns; an exception skips it and ends in status
        // 1 below.
        const std::string path = engine->execute(file, args.flag("preview"));
        std::cout << path << std::endl;
        return 0;
    } catch (const ScriptError& error) {
        std::cout.flush();
        std::cerr << error.errorDescription() << std::endl;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << error.what() << std::endl;
    }
    return 1;
}

// Matches the verb exactly and hands over the same arguments, which is why the handlers look for
// their file at position 1, after the verb.
int run(const Args& args) {
    std::string verb = args.positionalAt(0, "parse, validate, manifest or run");
    if (verb == "parse") return parse(args);
    if (verb == "validate") return validate(args);
    if (verb == "manifest") return manifest(args);
    if (verb == "run") return runScript(args);
    throw UsageError("unknown verb '" + verb + "' (parse, validate, manifest or run)");
}

// The names in braces are flags, which take no value, so in "--quiet FILE" the file stays a
// positional word.
const Registration registration{Command{
    "script",
    "script parse FILE|- | script validate FILE | script manifest | "
    "script run FILE [--preview] [--profile] [--quiet] [--fake-capture]   "
    "(demo-script language: statements, checks, command manifest JSON, a run as `movlark run`)",
    {"preview", "profile", "quiet", "fake-capture"},
    run,
}};

} // namespace

} // namespace movlark::dev
