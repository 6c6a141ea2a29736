/*
 * Validates scripts without running them and checks the statement count returned, the lines
 * printed and the errors thrown. The tests are mostly tables: a row holds a script and the exact
 * text expected, so rewording a message in the engine means changing the row too. Where output
 * matters the engine gets a callback that appends to a vector; elsewhere it is quiet. Line numbers
 * in the messages count the lines of the script text, blank ones included. The last test goes
 * through real files in a temporary directory and covers the size limit.
 */
#include "ScriptTestSupport.hpp"

#include "Scripting/ScriptEngine.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fstream>
#include <system_error>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// What one validation gave back. `count` starts at -1, which no table row expects, so a count that
// was never assigned cannot pass for the 0 of an empty script.
struct Validation {
    std::int64_t count = -1;
    std::vector<std::string> lines;
};

// Runs one script through a fresh engine, so bindings and warnings cannot leak from one row to the
// next. The callback writes into `result` by reference; `result` is declared first and therefore
// outlives the engine. A ScriptError is not caught here and reaches the caller.
Validation validate(const std::string& source, bool quiet = false) {
    Validation result;
    ScriptEngine engine(quiet, false, [&](const std::string& line) { result.lines.push_back(line); });
    result.count = engine.validate(source);
    return result;
}

// Compares the printed lines as a whole vector, so order counts as much as wording: warnings in
// script order, then the "Valid" line, then the details on render and variables. Variables are
// listed by name, not by place of binding: `$t`, `$a`, `$c` bound in that order print as `$a, $c,
// $t`.
TEST(ScriptValidation, WarningsSummaryAndOrder) {
    struct Case {
        const char* name;
        std::string source;
        std::int64_t count;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"empty script", "", 0, {"Warning: script has no 'record' commands", "Valid: 0 instructions"}},
        {"comments only",
         "# a\n\n# b",
         0,
         {"Warning: script has no 'record' commands", "Valid: 0 instructions"}},
        {"variable before definition and code after render",
         "record $win duration 1\n"
         "capture-window app \"Terminal\" as $win\n"
         "run \"ls\" as $b\n"
         "\n"
         "record $win crop 0 0 10 10\n"
         "render\n"
         "wait 1\n"
         "render\n",
         7,
         {"Warning: line 1: $win used before definition",
          "Warning: line 7: unreachable code after 'render' on line 6", "Valid: 7 instructions",
          "  Explicit render: yes", "  Variables: $b, $win"}},
        {"render last only",
         "record region 0 0 9 9\nrender",
         2,
         {"Valid: 2 instructions", "  Explicit render: yes"}},
        {"record before the binding of an index or literal warns nothing",
         "record $w[0]\nrecord Terminal\nrecord simulator",
         3,
         {"Valid: 3 instructions"}},
        {"unknown pace preset",
         "set pace \"Demo\"\nset pace demo\nset pace 3\nset pace $p\nrecord $x",
         5,
         {"Warning: line 1: unknown pace preset 'Demo' (expected: tutorial, demo, cinematic)",
          "Warning: line 5: $x used before definition", "Valid: 5 instructions"}},
        {"boolean settings that pass",
         "set show-cursor 1\nset show-cursor $v\nset strict No\nset faux-title-bar-title maybe",
         4,
         {"Warning: script has no 'record' commands", "Valid: 4 instructions"}},
        {"bindings from every binder",
         "target app Notes as $t\nbrowser chrome \"u\" as $a\ncapture-window id 5 as $c\nrecord $t",
         4,
         {"Valid: 4 instructions", "  Variables: $a, $c, $t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Validation result = validate(c.source);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(result.lines, c.lines);
        // The same script again with the quiet flag: the count must not change, while warnings and
        // summary both disappear.
        Validation quiet = validate(c.source, true);
        EXPECT_EQ(quiet.count, c.count);
        EXPECT_TRUE(quiet.lines.empty());
    }
}

TEST(ScriptValidation, BooleanSettingWithAWordThatIsNoBoolean) {
    const std::string script = "record $w\nwait 1\nset show-cursor \"maybe\"\nrender";
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        std::vector<std::string> lines;
        ScriptEngine engine(quiet, false, [&](const std::string& line) { lines.push_back(line); });
        ScriptError error = expectScriptError([&] { engine.validate(script); });
        EXPECT_EQ(error.errorDescription(),
                  "Line 3: Invalid value 'maybe (expected one of: true, yes, on, 1, false, no, off, 0)' for "
                  "'show-cursor'");
        // Warnings before the failing statement stay printed; no summary follows.
        EXPECT_EQ(lines, quiet ? std::vector<std::string>{}
                               : std::vector<std::string>{"Warning: line 1: $w used before definition"});
    }
    // Checked as written: a reference inside the quotes is not interpolated first.
    EXPECT_THROW(validate("set show-cursor \"$flag\""), ScriptError);
}

// A format that contradicts the output's extension, or an extension of no format that can be
// written, is caught before anything runs, naming the output; agreeing pairs, names without an
// extension and paths known only at run time pass.
TEST(ScriptValidation, FormatContradictingTheOutputsExtension) {
    struct Row {
        const char* script;
        std::optional<std::string> error;
    } rows[] = {
        {"set format gif\nset output \"x.mp4\"",
         "Line 2: Format 'gif' does not match the output 'x.mp4', which names mp4 data: set format mp4 or give "
         "the output a .gif name"},
        {"set output \"clip.webp\"\nwait 1\nset format apng",
         "Line 3: Format 'apng' does not match the output 'clip.webp', which names webp data: set format webp or "
         "give the output a .png name"},
        {"set output \"x.mp4\"\nset format mp4", std::nullopt},
        {"set format apng\nset output \"x.PNG\"", std::nullopt},
        {"set format mp4\nset output \"x.video\"",
         "Line 2: The output 'x.video' ends in .video, which names no format that can be written: give it a .gif, "
         ".webp, .png (or .apng) or .mp4 name"},
        {"wait 1\nset output \"demo.mov\"\nrecord region 0 0 4 4", "Line 2: The output 'demo.mov' ends in .mov"},
        {"set output \"demo.apng\"\nset format apng", std::nullopt},
        {"set format gif\nset output \"demo.APNG\"",
         "Line 2: Format 'gif' does not match the output 'demo.APNG', which names apng data"},
        {"set format webp\nset output \"demo\"", std::nullopt},
        {"set output \"$name.mov\"", std::nullopt},
        {"set format gif\nset output \"$name.mp4\"", std::nullopt},
        {"set format gif\nset output \"x.mp4\"\nset format mp4", "Line 2: Format 'gif' does not match"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        ScriptEngine engine(true, false, [](const std::string&) {});
        // Passing rows end here, since `*row.error` below may only be read when a message is
        // present.
        if (!row.error) {
            EXPECT_NO_THROW(engine.validate(row.script));
            continue;
        }
        ScriptError error = expectScriptError([&] { engine.validate(row.script); });
        // `rfind` with position 0 can match only at the very start, so this is a prefix test. It
        // lets rows leave out the advice at the end of a message; the full text is printed when
        // the prefix differs.
        EXPECT_EQ(error.errorDescription().rfind(*row.error, 0), 0u) << error.errorDescription();
    }
}

// An element statement that no `target` or `browser` comes before can only fail when it runs:
// validation names its line; after a session any element statement passes.
TEST(ScriptValidation, ElementStatementsWithoutADemoSession) {
    const std::string noSession = "No active demo session - call `target` first";
    struct Row {
        const char* script;
        std::optional<std::string> error;
    } rows[] = {
        {"wait 1\nclick \"text:Save\"", "Line 2: " + noSession},
        {"fill \"role:AXTextField\" \"x\"", "Line 1: " + noSession},
        {"move-to \"css:#go\"", "Line 1: " + noSession},
        {"wait-for \"text:Done\"", "Line 1: " + noSession},
        {"highlight \"text:Go\"", "Line 1: " + noSession},
        {"zoom \"text:Go\"", "Line 1: " + noSession},
        {"navigate \"http://127.0.0.1/\"", "Line 1: " + noSession},
        {"click \"text:Save\"\ntarget app \"Files\"", "Line 1: " + noSession},
        {"target app \"Files\"\nclick \"text:Save\"\nzoom \"text:Go\"", std::nullopt},
        {"browser chrome \"http://127.0.0.1/\"\nnavigate \"http://127.0.0.1/b\"\nfill \"css:#q\" \"x\"",
         std::nullopt},
        {"click 10 20\nclick", std::nullopt},
        // Only a Chrome session navigates: the latest session opened decides, as when it runs.
        {"browser safari \"http://127.0.0.1/\"\nwait 1\nnavigate \"http://127.0.0.1/b\"",
         "Line 3: Unsupported: navigate requires a Chrome (browser) session"},
        {"target app \"Files\"\nnavigate \"http://127.0.0.1/b\"",
         "Line 2: Unsupported: navigate requires a Chrome (browser) session"},
        {"browser chrome \"http://127.0.0.1/\"\nbrowser safari \"http://127.0.0.1/\"\nnavigate \"http://127.0.0.1/b\"",
         "Line 3: Unsupported: navigate requires a Chrome (browser) session"},
        {"browser safari \"http://127.0.0.1/\"\nbrowser chrome \"http://127.0.0.1/\"\nnavigate \"http://127.0.0.1/b\"",
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        ScriptEngine engine(true, false, [](const std::string&) {});
        if (!row.error) {
            EXPECT_NO_THROW(engine.validate(row.script));
            continue;
        }
        ScriptError error = expectScriptError([&] { engine.validate(row.script); });
        // The whole message is compared here, not just its start, so rows must give it in full.
        EXPECT_EQ(error.errorDescription(), *row.error);
    }
}

// The whole text is lexed and parsed before any check counts: a lexer error anywhere comes
// first, then the first statement error, then a refused setting; and a script that does not
// parse prints nothing, not even the warnings of the statements before its error.
TEST(ScriptValidation, ParseErrorsPassUnchanged) {
    struct Row {
        const char* script;
        const char* error;
    } rows[] = {
        {"record $w\nfoo", "Line 2, Col 1: Unknown command 'foo'\n  foo\n  ^"},
        {"record $w\nset show-cursor maybe\nfoo", "Line 3, Col 1: Unknown command 'foo'\n  foo\n  ^"},
        {"record $w\nfoo\ntype \"open", "Line 3, Col 6: Unterminated string\n  type \"open\n       ^"},
        {"foo\nset show-cursor maybe\nwait $", "Line 3, Col 6: Expected variable name after $\n  wait $\n       ^"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        std::vector<std::string> lines;
        // This engine is not quiet, so an empty `lines` means that nothing was printed, not that
        // it was muted. `$w` in the first three rows would otherwise give a warning.
        ScriptEngine engine(false, false, [&](const std::string& line) { lines.push_back(line); });
        ScriptError error = expectScriptError([&] { engine.validate(row.script); });
        EXPECT_EQ(error.errorDescription(), row.error);
        EXPECT_TRUE(lines.empty());
    }
}

TEST(ScriptValidation, Files) {
    // One engine serves all the calls below, so it must stay usable after a validation that threw.
    ScriptEngine engine(true, false);
    auto dir = makeTempDir("scripts");
    EXPECT_EQ(expectScriptError([&] { engine.validateFile((dir / "none.mvlk").string()); }),
              ScriptError::fileNotFound((dir / "none.mvlk").string()));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line reads it. A named stream would need an explicit close.
    std::ofstream(dir / "ok.mvlk") << "record region 0 0 1 1\nrender";
    EXPECT_EQ(engine.validateFile((dir / "ok.mvlk").string()), 2);
    // Byte 0xE9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and the
    // quote after it cannot continue one. The text is therefore not valid UTF-8.
    std::ofstream(dir / "latin1.mvlk") << "type \"caf\xe9\"";
    EXPECT_THROW(engine.validateFile((dir / "latin1.mvlk").string()), std::runtime_error);
    // What is no script to read is said so before any byte is read; so is a script beyond the
    // size any script has, inline or in a file.
    const std::string big(ScriptEngine::maximumScriptBytes + 1, '#');
    // The content is a single long comment that would parse without trouble, so size is the only
    // ground for refusing it.
    std::ofstream(dir / "big.mvlk") << big;
    // Each entry pairs a call with its exact message. The lambdas capture by reference and run
    // further down, while `dir`, `big` and `engine` are still alive.
    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[&] { engine.validateFile(dir.string()); },
         "The script file '" + dir.string() + "' could not be read: not a regular file"},
        {[&] { engine.validateFile((dir / "big.mvlk").string()); },
         "The script file '" + (dir / "big.mvlk").string() +
             "' could not be read: larger than the 4 MiB allowed"},
        {[&] { engine.validate(big); }, "The script is larger than the 4 MiB allowed (4194305 bytes)"},
    };
    for (const auto& [call, message] : refusals) {
        SCOPED_TRACE(message);
        // Written out as try and catch because the message is compared, not just the type. The
        // failure line is reached only when the call returns; an exception of another type leaves
        // the loop and fails the test.
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // Dropping one of the 4194305 characters leaves 4194304, which is 4 MiB: the limit itself is
    // allowed. A text of comment alone counts 0 statements.
    EXPECT_EQ(engine.validate(big.substr(1)), 0); // exactly at the limit: read (all comment)
    // The number is tied to the fixture: adding or removing a statement in that script changes it.
    EXPECT_EQ(engine.validateFile((sourceDir() / "tests/fixtures/scripts/spotlight-demo.mvlk").string()), 18);
}

} // namespace
} // namespace movlark::test
