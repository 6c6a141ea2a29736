// The script tools: where a script comes from, what the run reports, and that an inline script's
// temporary file never outlives the call.
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/ScriptTools.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/TempFolder.hpp"
#include "Driving/ScriptError.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which matters below where a file must hold exactly 1048576
// bytes or the two bytes ff fe. The stream closes on return, so the content is on disk before a
// tool opens the file.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Turns the three ways a call can end into one comparable string: the message of an MCPToolError,
// a marked text for another standard exception, or a marker when nothing was thrown. The angle
// brackets keep the last two from being mistaken for a tool's own message, so a wrong kind of
// error shows up in the failed comparison.
std::string toolError(const std::function<void()>& call) {
    try {
        call();
        return "<no error>";
    } catch (const MCPToolError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return std::string("<other error: ") + error.what() + ">";
    }
}

// Looks for leftovers by the same prefix that the first test demands of an inline script's file
// name, so an empty result after a run means the file was removed. The folder must exist by then,
// because directory_iterator throws on a missing one.
std::vector<fs::path> temporaryScripts() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(TempFolder::privateFolder()))
        if (entry.path().filename().string().starts_with("mcp-script-")) found.push_back(entry.path());
    return found;
}

// A run that notes what it was given and what the file held, then answers or fails as told.
struct ScriptedRun {
    // These four vectors grow together, one entry per run, so the same index in each describes the
    // same call.
    std::vector<std::string> files;
    std::vector<bool> previews;
    std::vector<std::string> contents;
    std::vector<mode_t> modes;
    // The path the run answers with. It is read at call time, so a test may set it after building
    // the object.
    std::string output;
    // Null means the run succeeds. Once set, each later call rethrows it until the test resets it.
    std::exception_ptr failure;

    std::function<std::string(const std::string&, bool)> function() {
        // The lambda holds a pointer to this object, so the ScriptedRun must outlive the function
        // it hands out.
        return [this](const std::string& file, bool preview) {
            files.push_back(file);
            previews.push_back(preview);
            std::ifstream in(file, std::ios::binary);
            // The content has to be read during the run, since an inline script's file is gone
            // once executeScript returns.
            contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            struct stat st {};
            // The mask drops the file type and keeps the permission bits together with setuid,
            // setgid and sticky, so a stray special bit would also show. A file that cannot be
            // examined is noted as 0, which no expected mode equals.
            modes.push_back(::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0);
            // Thrown after everything is noted, so a failed run leaves its entry too; the check of
            // previews[1] depends on that.
            if (failure) std::rethrow_exception(failure);
            return output;
        };
    }
};

TEST(ScriptTools, InlineScriptsRunFromAPrivateFileThatIsAlwaysRemoved) {
    SessionContext context("1");
    const fs::path work = test::makeTempDir();
    ScriptedRun run;
    run.output = (work / "out.gif").string();
    // 1048576 bytes is 1024 * 1024, so the result must give exactly 1 for size_mb while the
    // context keeps the size in bytes.
    writeFile(run.output, std::string(1048576, 'x'));

    // The \n inside the raw string is a JSON escape. The reader turns it into a real line break,
    // which is why the file's content is compared with an ordinary C++ string below.
    const JSONValue result = ScriptTools::executeScript(
        JSONReader::parse(R"({"script": "record region 0 0 10 10 duration 1.5\nrender", "preview": true})"),
        context, run.function());
    EXPECT_EQ(result, JSONValue::object({{"path", run.output}, {"size_mb", 1}}));
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(fs::path(run.files[0]).parent_path(), TempFolder::privateFolder());
    // The name carries eight upper-case hexadecimal digits between the prefix and the extension.
    EXPECT_TRUE(std::regex_match(fs::path(run.files[0]).filename().string(),
                                 std::regex(R"(mcp-script-[0-9A-F]{8}\.mvlk)")))
        << run.files[0];
    EXPECT_EQ(run.contents[0], "record region 0 0 10 10 duration 1.5\nrender");
    // Owner may read and write, nobody else may do anything. The mode was taken while the run was
    // going on, when the file held the script.
    EXPECT_EQ(run.modes[0], 0600u);
    EXPECT_TRUE(run.previews[0]);
    EXPECT_TRUE(temporaryScripts().empty());
    ASSERT_EQ(context.recentOutputs().size(), 1u);
    EXPECT_EQ(context.recentOutputs()[0].path, run.output);
    EXPECT_EQ(context.recentOutputs()[0].size, 1048576);
    EXPECT_EQ(context.recentOutputs()[0].dimensions, "");

    // A failed run: the engine's description after the prefix, the file gone, no output added.
    run.failure = std::make_exception_ptr(ScriptError::runtimeError(3, "boom"));
    // The lambda discards the result, as only the error text counts here. The reported text is the
    // fixed prefix, then the line number and the detail given to runtimeError.
    EXPECT_EQ(toolError([&] {
                  ScriptTools::executeScript(JSONReader::parse(R"({"script": "wait 1", "preview": "true"})"),
                                             context, run.function());
              }),
              "Script execution failed: Line 3: boom");
    // The second call passed preview as the string "true". It counts as false, because text is not
    // converted to a boolean.
    EXPECT_FALSE(run.previews[1]);
    EXPECT_TRUE(temporaryScripts().empty());
    EXPECT_EQ(context.recentOutputs().size(), 1u);
}

TEST(ScriptTools, FilesRunAsTheyAreAndAreCheckedFirst) {
    SessionContext context("1");
    const fs::path work = test::makeTempDir();
    const fs::path script = work / "demo.mvlk";
    writeFile(script, "wait 1\n");
    const fs::path notText = work / "binary.mvlk";
    // The length is given explicitly, and neither ff nor fe can occur in UTF-8, so the file is
    // regular and readable but not text.
    writeFile(notText, std::string("\xff\xfe", 2));
    ScriptedRun run;
    run.output = "relative-output.gif"; // taken against the current folder; no file there

    struct Row {
        std::string arguments;
        std::string message;
    };
    // Values of the wrong type, such as 42 and false, count as absent and give the same message as
    // no arguments. A path that does not exist, a folder and a file of invalid text each get a
    // message of their own.
    const Row rows[] = {
        {R"({})", "Either 'script' (inline source) or 'file' (path) is required"},
        {R"({"script": 42, "file": false})", "Either 'script' (inline source) or 'file' (path) is required"},
        {R"({"file": "/no/such/demo.mvlk"})", "File not found: /no/such/demo.mvlk"},
        {R"({"file": ")" + work.string() + R"("})",
         "Failed to read file: " + work.string() + ": not a regular file"},
        {R"({"file": ")" + notText.string() + R"("})",
         "Failed to read file: " + notText.string() + ": not valid UTF-8 text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(toolError([&] {
                      ScriptTools::executeScript(JSONReader::parse(row.arguments), context, run.function());
                  }),
                  row.message);
    }
    // All five rows were refused before the run function was reached. The comparison with a single
    // file further down also needs this list to be empty here.
    EXPECT_TRUE(run.files.empty());

    // With both, the file runs and nothing temporary is written.
    const JSONValue result = ScriptTools::executeScript(
        JSONValue::object({{"script", "this is not run"}, {"file", script.string()}}), context,
        run.function());
    // The run got the caller's own path, unchanged, and was called once.
    EXPECT_EQ(run.files, std::vector<std::string>{script.string()});
    // A relative output is reported as an absolute path. Its file does not exist, which is not an
    // error: the size becomes 0 and the output is still added to the context.
    EXPECT_EQ(result, JSONValue::object(
                          {{"path", (fs::current_path() / "relative-output.gif").string()}, {"size_mb", 0}}));
    ASSERT_EQ(context.recentOutputs().size(), 1u);
    EXPECT_EQ(context.recentOutputs()[0].size, 0);

    // Given both, a missing file is the engine's to report.
    EXPECT_EQ(toolError([&] {
                  // No run function is passed, so the default one does the work. With a file alone
                  // the tool itself answers "File not found", but here the text comes from the run
                  // and carries the prefix for failed executions.
                  ScriptTools::executeScript(
                      JSONReader::parse(R"({"script": "wait 1", "file": "/no/such.mvlk"})"), context);
              }),
              "Script execution failed: Script file not found: /no/such.mvlk");
}

// Problems come back as a value with valid set to false, so these calls need no toolError around
// them; a throw would fail the test. With both arguments the inline source is validated and the
// missing file is not looked at, the opposite of what executeScript does.
TEST(ScriptTools, ValidateReportsEveryOutcomeAsAResult) {
    SessionContext context("1");
    const fs::path file = test::makeTempDir() / "ok.mvlk";
    writeFile(file, "set fps 30\nwait 1\nwait 2\n");
    // Both helpers expect an empty warnings list, so a warning in a result would break the
    // comparison.
    auto invalid = [](const std::string& error) {
        return JSONValue::object({{"valid", false}, {"error", error}, {"warnings", JSONValue::Array{}}});
    };
    auto valid = [](int count) {
        return JSONValue::object(
            {{"valid", true}, {"instruction_count", count}, {"warnings", JSONValue::Array{}}});
    };

    EXPECT_EQ(ScriptTools::validateScript(JSONValue::object({}), context),
              invalid("Either 'script' (inline source) or 'file' (path) is required"));
    // No record command and nothing rendered: the engine would warn, the result does not.
    EXPECT_EQ(ScriptTools::validateScript(
                  JSONValue::object({{"script", "wait 1"}, {"file", "/no/such.mvlk"}}), context),
              valid(1));
    // The set line counts as an instruction like the two waits, and the final line break adds
    // none, which makes three.
    EXPECT_EQ(ScriptTools::validateScript(JSONValue::object({{"file", file.string()}}), context), valid(3));
    // The same kind of text as from a failed execution, but without the prefix.
    EXPECT_EQ(ScriptTools::validateScript(JSONValue::object({{"file", "/no/such.mvlk"}}), context),
              invalid("Script file not found: /no/such.mvlk"));

    const JSONValue unterminated = ScriptTools::validateScript(
        JSONValue::object({{"script", "wait 1\nwait 1\nwait 1\ntype \"abc\n"}}), context);
    EXPECT_EQ(unterminated["valid"], JSONValue(false));
    // Only the beginning is fixed, so the parser may add detail after it.
    EXPECT_TRUE(unterminated["error"]->stringValue()->starts_with("Line 4, Col 6: Unterminated string"))
        << *unterminated["error"]->stringValue();
}

} // namespace
} // namespace movlark
