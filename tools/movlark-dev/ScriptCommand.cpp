// movlark-dev script parse FILE|- | validate FILE | manifest: the demo-script language from a shell.
#include "Command.hpp"

#include "Scripting/ScriptEngine.hpp"
#include "Scripting/ScriptError.hpp"
#include "Scripting/ScriptParser.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace movlark::dev {

namespace {

std::string readInput(const std::string& path) {
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open '" + path + "'");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One line per statement: "<line>: <normalised source>  =>  <instruction with every field>".
int parse(const Args& args) {
    std::string text = readInput(args.positionalAt(1, "FILE (or - for standard input)"));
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

int validate(const Args& args) {
    std::string file = args.positionalAt(1, "FILE");
    ScriptEngine engine(false, false, [](const std::string& line) { std::cout << line << "\n"; });
    try {
        engine.validateFile(file);
    } catch (const ScriptError& error) {
        std::cout.flush();
        std::cerr << error.errorDescription() << "\n";
        return 1;
    }
    return 0;
}

int manifest(const Args&) {
    std::cout << ScriptEngine::makeCommandManifest().toJSON().dump(2) << "\n";
    return 0;
}

int run(const Args& args) {
    std::string verb = args.positionalAt(0, "parse, validate or manifest");
    if (verb == "parse") return parse(args);
    if (verb == "validate") return validate(args);
    if (verb == "manifest") return manifest(args);
    throw UsageError("unknown verb '" + verb + "' (parse, validate or manifest)");
}

const Registration registration{Command{
    "script",
    "script parse FILE|- | script validate FILE | script manifest   "
    "(demo-script language: statements, checks, command manifest JSON)",
    {},
    run,
}};

} // namespace

} // namespace movlark::dev
