/*
 * Checks the text served for each kind of MCP resource, mostly by passing a URI and a
 * SessionContext to MCPResources::handleResource and comparing the answer exactly. Built-in texts
 * are held against sizes and fixture files; the other answers are built from state the test sets
 * up first: recent outputs in the context, the GIFLibraryStore, the folder named by
 * MOVLARK_SCRIPT_DIR or the installed PermissionProbe. That state has to be in place before the
 * read. Refusals arrive as MCPToolError, whose message is compared too.
 */
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "MCP/Resources/MCPResources.hpp"
#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "MCPTestSupport.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/SystemPermissionProbe.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Turns a refused read into its message so that it can be compared in one line. A read that
// succeeds gives an empty string, and an exception of another type passes through and fails the
// calling test.
std::string resourceError(const std::string& uri, SessionContext& context) {
    try {
        MCPResources::handleResource(uri, context);
    } catch (const MCPToolError& e) {
        return e.message;
    }
    return "";
}

// Counts line feeds plus one, so "a\nb" is 2 lines. The result is right for texts that do not end
// in a newline; a trailing one would add a line.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(MCPResources, TheCatalogueListsTheNineResourcesInOrder) {
    std::vector<std::string> rows;
    for (const auto& d : MCPResources::allDefinitions())
        rows.push_back(d.uri + " | " + d.name + " | " + d.mimeType);
    // The extra parentheses keep the commas of the list from being read as separate macro
    // arguments.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "movlark://docs/scripting-reference | Scripting Reference | text/markdown",
                        "movlark://examples/{name} | Example Scripts | text/plain",
                        "movlark://schema/settings | Settings Schema | application/json",
                        "movlark://status/permissions | Permission Status | application/json",
                        "movlark://recordings | Recent Recordings | application/json",
                        "gif://library | GIF Library | application/json",
                        "gif://{path} | Saved GIF | application/json",
                        "script://library | Script Library | application/json",
                        "script://{name} | Script Source | text/plain",
                    }));
    // Indexes 0 and 7 rely on the order checked above: a new entry placed before the script
    // library shifts the second one.
    EXPECT_EQ(MCPResources::allDefinitions()[0].description,
              "Complete .mvlk scripting DSL reference \xE2\x80\x94 all commands, settings, and variables.");
    EXPECT_EQ(MCPResources::allDefinitions()[7].description,
              "User .mvlk scripts from MOVLARK_SCRIPT_DIR (default ~/.movlark/scripts).");
}

TEST(MCPResources, BuiltInTextsHaveTheirExactSizes) {
    struct Row {
        const char* name;
        std::string text;
        // Bytes, not characters: a dash such as \xE2\x80\x94 counts as 3.
        std::size_t bytes, lines;
    } rows[] = {
        {"reference", MCPResources::scriptingReference(), 3865, 86},
        {"schema", MCPResources::settingsSchema(), 1528, 25},
        {"hello", MCPResources::exampleScript("hello"), 305, 17},
        {"git-workflow", MCPResources::exampleScript("git-workflow"), 340, 20},
        {"multi-window", MCPResources::exampleScript("multi-window"), 423, 26},
        {"spotlight-demo", MCPResources::exampleScript("spotlight-demo"), 411, 21},
        {"polish-demo", MCPResources::exampleScript("polish-demo"), 511, 27},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text.size(), row.bytes);
        EXPECT_EQ(lineCount(row.text), row.lines);
        // Also what makes the line counts above hold, since a closing newline would add one to
        // each.
        EXPECT_NE(row.text.back(), '\n');
    }
    JSONValue schema = JSONReader::parse(MCPResources::settingsSchema());
    // An ASSERT, because the next line dereferences both the member and its array pointer.
    ASSERT_TRUE(schema["settings"] && schema["settings"]->arrayPointer());
    EXPECT_EQ(schema["settings"]->arrayPointer()->size(), 21u);
    // Index 2 is the third line of the text. Comparing it raw pins indentation and spacing, which
    // the parsed value above no longer shows.
    EXPECT_EQ(test::splitLines(MCPResources::settingsSchema())[2],
              R"(    {"name": "fps", "type": "integer", "default": 30, "enum": [12, 24, 30, 60]},)");
    EXPECT_EQ(test::splitLines(MCPResources::scriptingReference()).back(),
              "Lines starting with `#` are ignored.");
}

// The served texts are what an assistant reads and copies: every byte counts, so they are held
// against fixture files kept apart from the code (an example file ends where the served text
// does, with no newline).
TEST(MCPResources, BuiltInTextsMatchTheirFixturesByteForByte) {
    const std::filesystem::path fixtures = test::sourceDir() / "tests/fixtures";
    struct Row {
        const char* name;
        std::string served;
        std::filesystem::path fixture;
    } rows[] = {
        {"reference", MCPResources::scriptingReference(), fixtures / "resources/scripting-reference.md"},
        {"schema", MCPResources::settingsSchema(), fixtures / "resources/settings-schema.json"},
        {"hello", MCPResources::exampleScript("hello"), fixtures / "scripts/hello.mvlk"},
        {"git-workflow", MCPResources::exampleScript("git-workflow"), fixtures / "scripts/git-workflow.mvlk"},
        {"multi-window", MCPResources::exampleScript("multi-window"), fixtures / "scripts/multi-window.mvlk"},
        {"spotlight-demo", MCPResources::exampleScript("spotlight-demo"), fixtures / "scripts/spotlight-demo.mvlk"},
        {"polish-demo", MCPResources::exampleScript("polish-demo"), fixtures / "scripts/polish-demo.mvlk"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> expected = test::readFileBytes(row.fixture);
        // Builds the string from the bytes as read, so newline or encoding changes in a fixture
        // count as differences. The ASSERT ends the test at the first mismatch, leaving later rows
        // unchecked.
        ASSERT_EQ(row.served, std::string(expected.begin(), expected.end()));
    }
    // Matches the five example rows of the table. When an example is added this fails, a reminder
    // to give it a row and a fixture.
    EXPECT_EQ(MCPResources::exampleScripts().size(), 5u);
}

// Lookup folds case but does nothing else: an added extension or a trailing space is refused. The
// Kelvin sign row needs Unicode lower-casing, as an ASCII-only version would leave its three bytes
// alone. Its literal is split because the f of "flow" is a hex digit and would otherwise join the
// \xAA escape.
TEST(MCPResources, ExamplesAreLookedUpLowerCased) {
    // Starts with the quote that closes the requested name in the message; the known names follow
    // in alphabetical order.
    const std::string unknown =
        "'. Available: git-workflow, hello, multi-window, polish-demo, spotlight-demo";
    struct Row {
        const char* name;
        const char* found; // the example's key, or null when it must be refused
    } rows[] = {
        {"hello", "hello"},
        {"HELLO", "hello"},
        {"Hello", "hello"},
        {"git-wor\xE2\x84\xAA"
         "flow",
         "git-workflow"}, // KELVIN SIGN lower-cases to "k"
        {"hello.mvlk", nullptr},
        {"", nullptr},
        {"hello ", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.found) {
            EXPECT_EQ(MCPResources::exampleScript(row.name), MCPResources::exampleScripts().at(row.found));
        } else {
            try {
                MCPResources::exampleScript(row.name);
                ADD_FAILURE() << "found";
            } catch (const MCPToolError& e) {
                EXPECT_EQ(e.message, "Unknown example '" + std::string(row.name) + unknown);
            }
        }
    }
}

TEST(MCPResources, DispatchesByExactURIThenPrefix) {
    SessionContext context("1");
    test::ScopedEnvironment env;
    std::filesystem::path scripts = test::makeTempDir("scripts");
    env.set("MOVLARK_SCRIPT_DIR", scripts.string());
    test::writeFile(scripts / "library.mvlk", "the library script");
    struct Row {
        std::string uri;
        // The listing row gives just its opening, because the rest depends on the temporary
        // folder.
        std::string text; // expected text, or the start of it
    } rows[] = {
        {"movlark://docs/scripting-reference", MCPResources::scriptingReference()},
        {"movlark://examples/Hello", MCPResources::exampleScript("hello")},
        {"movlark://schema/settings", MCPResources::settingsSchema()},
        {"movlark://recordings", R"({"recordings": [], "note": "No GIFs generated yet in this session."})"},
        {"script://library.mvlk", "the library script"},
        {"script://library", "{\"directory\":"},
        {"gif://library",
         R"({"gifs":[],"note":"No saved GIFs found. Save a GIF in the Movlark app to populate the library."})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        std::string text = MCPResources::handleResource(row.uri, context);
        EXPECT_EQ(text.substr(0, row.text.size()), row.text);
    }
    struct ErrorRow {
        std::string uri;
        std::string message;
    } errors[] = {
        {"movlark://docs/scripting-reference/", "Unknown resource: movlark://docs/scripting-reference/"},
        {"file:///etc/passwd", "Unknown resource: file:///etc/passwd"},
        {"gif://", "No saved GIF with path: "},
        {"gif:///Users/a/b%20c.gif", "No saved GIF with path: /Users/a/b%20c.gif"},
        {"script://../secret", "Invalid script name: ../secret"},
        {"movlark://examples/nope",
         "Unknown example 'nope'. Available: git-workflow, hello, multi-window, polish-demo, spotlight-demo"},
    };
    for (const ErrorRow& row : errors) {
        SCOPED_TRACE(row.uri);
        EXPECT_EQ(resourceError(row.uri, context), row.message);
    }
}

TEST(MCPResources, PermissionStatusAsksTheProbeOnEveryRead) {
    auto fake = std::make_shared<FakePermissionProbe>(true, true);
    // The earlier probe is kept so that it can be put back at the end.
    auto previous = PermissionProbe::setOverrideForTesting(fake);
    SessionContext context("1");
    EXPECT_EQ(MCPResources::handleResource("movlark://status/permissions", context),
              "{\n"
              "  \"screen_recording\": true,\n"
              "  \"accessibility\": true,\n"
              "  \"screen_recording_note\": \"Granted\",\n"
              "  \"accessibility_note\": \"Granted\"\n"
              "}");
    // The test still shares the installed object, so changing its fields changes what the next
    // read is told. A status remembered from the first read would fail the comparison below.
    fake->screenRecording = false; // revoked while the server runs
    fake->accessibility = false;
    EXPECT_EQ(
        MCPResources::handleResource("movlark://status/permissions", context),
        "{\n"
        "  \"screen_recording\": false,\n"
        "  \"accessibility\": false,\n"
        "  \"screen_recording_note\": \"Not granted \xE2\x80\x94 required for recording. Screen recording is "
        "not possible: no X display can be reached, or its screen cannot be read. Run inside an X11 session, "
        "or set DISPLAY (and XAUTHORITY) to an X server this user may use.\",\n"
        "  \"accessibility_note\": \"Not granted \xE2\x80\x94 optional, enables cursor smoothing, click "
        "indicators, keystroke badges.\"\n"
        "}");
    // The checks above are EXPECTs, so a failed one still gets here. An ASSERT would return early
    // and leave the fake installed for later tests.
    PermissionProbe::setOverrideForTesting(previous);
}

TEST(SystemPermissionProbe, DeniesWithoutADisplayOrAnAccessibilityBus) {
    test::ScopedEnvironment env;
    // Both variables are set but lead nowhere, so the probe has to turn a failed connection into a
    // plain false.
    env.set("DISPLAY", ":987654").set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    SystemPermissionProbe probe;
    EXPECT_FALSE(probe.screenRecordingGranted());
    EXPECT_FALSE(probe.accessibilityTrusted());
    // Second case, with no value for either variable. The same probe object is asked again, so it
    // has to answer for the environment as it is now.
    env.set("DISPLAY", std::nullopt).set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_FALSE(probe.screenRecordingGranted());
    EXPECT_FALSE(probe.accessibilityTrusted()); // XDG_RUNTIME_DIR of the test holds no bus socket
}

// This text differs from what JSONWriter produces: spaces after colons and commas, keys in a fixed
// unsorted order, slashes left alone and sizes with two decimals. Sizes are in units of 1048576
// bytes, so 1572864 gives 1.50 and 12939428 gives 12.34. Entries appear in the order they were
// added.
TEST(MCPResources, RecentRecordingsAreHandAssembled) {
    SessionContext context("1");
    context.addRecentOutput(RecentOutput{"/tmp/a\"b.gif", 1572864, "800x600",
                                         std::chrono::system_clock::from_time_t(1709288430)});
    context.addRecentOutput(
        RecentOutput{"/tmp/c.mp4", 12939428, "640x480", std::chrono::system_clock::from_time_t(0)});
    std::string text = MCPResources::handleResource("movlark://recordings", context);
    EXPECT_EQ(
        text,
        R"({"recordings": [{"path": "/tmp/a\"b.gif", "size_mb": 1.50, "dimensions": "800x600", "date": "2024-03-01T10:20:30Z"}, )"
        R"({"path": "/tmp/c.mp4", "size_mb": 12.34, "dimensions": "640x480", "date": "1970-01-01T00:00:00Z"}]})");
    // Parsing the text back shows that it is valid JSON and that the quote in the first path was
    // escaped correctly.
    JSONValue parsed = JSONReader::parse(text);
    EXPECT_EQ((*parsed["recordings"]->arrayPointer())[0]["path"], JSONValue("/tmp/a\"b.gif"));
}

TEST(MCPResources, LibraryItemsComeFromTheSidecar) {
    GIFLibraryStore::write(
        {GIFLibraryStore::Entry{"a.gif", "/Users/a/b.gif",
                                DateSeconds(std::chrono::duration<double>(1709288430)), 1572864},
         GIFLibraryStore::Entry{"c.gif", "/c c.gif", DateSeconds(std::chrono::duration<double>(0)),
                                1234567}});
    SessionContext context("1");
    EXPECT_EQ(
        MCPResources::handleResource("gif://library", context),
        R"({"gifs":[{"date":"2024-03-01T10:20:30Z","filename":"a.gif","path":"\/Users\/a\/b.gif","size_mb":1.5},)"
        R"({"date":"1970-01-01T00:00:00Z","filename":"c.gif","path":"\/c c.gif","size_mb":1.18}]})");
    EXPECT_EQ(
        MCPResources::handleResource("gif:///Users/a/b.gif", context),
        R"({"date":"2024-03-01T10:20:30Z","filename":"a.gif","path":"\/Users\/a\/b.gif","size_mb":1.5})");
    // The stored path has a real space. Since the URI is not percent-decoded, the %20 form does
    // not match it.
    EXPECT_EQ(resourceError("gif:///c%20c.gif", context), "No saved GIF with path: /c%20c.gif");
}

TEST(MCPResources, ScriptLibraryListsTheFolder) {
    test::ScopedEnvironment env;
    std::filesystem::path scripts = test::makeTempDir("scripts");
    env.set("MOVLARK_SCRIPT_DIR", scripts.string());
    SessionContext context("1");
    // The folder's path changes from run to run, so the expected text is built from it, with the
    // path escaped as the writer does it. An empty folder gives an empty array, not an error.
    EXPECT_EQ(MCPResources::handleResource("script://library", context),
              R"({"directory":")" + JSONWriter::escapedContents(scripts.string(), true) +
                  R"(","scripts":[]})");
    test::writeFile(scripts / "demo.mvlk", "wait 1");
    // Read again after the file is written, so the listing has to reflect the folder as it is now.
    JSONValue listing = JSONReader::parse(MCPResources::handleResource("script://library", context));
    // A reference into listing, which must outlive it. at(0) throws if the script was not listed,
    // where [0] would read past the end.
    const JSONValue& script = (*listing["scripts"]->arrayPointer()).at(0);
    EXPECT_EQ(script["name"], JSONValue("demo"));
    EXPECT_EQ(script["path"], JSONValue((scripts / "demo.mvlk").string()));
    // "wait 1" is 6 bytes long.
    EXPECT_EQ(script["size_bytes"], JSONValue(6));
    // The file's time is not known in advance, so just its length is checked: a form like
    // 2024-03-01T10:20:30Z has 20 characters.
    EXPECT_EQ(script["modified"]->stringValue()->size(), 20u);
    EXPECT_EQ(MCPResources::handleResource("script://demo", context), "wait 1");
}

} // namespace
} // namespace movlark
