/*
 * Installs the shim script and runs it through /bin/sh to see which of its two paths it takes.
 * When it finds an executable movlark, it runs it with "mcp-server" placed before the host's own
 * arguments; otherwise it answers the protocol itself with install help. The fixture steers that
 * choice through PATH and the test home folder, and fake tools that print their own command line
 * show what was run. One test links the real binary instead and compares a whole exchange.
 */
#include "MCP/MCPShim.hpp"
#include "MCPTestSupport.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Runs the installed shim as a host would, with a controlled PATH and temporary folder.
class ShimRun : public ::testing::Test {
protected:
    // Those two locations are absolute, so a changed PATH can't hide a copy there. A failed
    // assertion in SetUp() keeps the test body from running.
    void SetUp() override {
        ASSERT_FALSE(std::filesystem::exists("/usr/local/bin/movlark") ||
                     std::filesystem::exists("/home/linuxbrew/.linuxbrew/bin/movlark"))
            << "this machine has movlark installed where the shim looks first";
        shim_ = MCPShim::install();
        bin_ = test::makeTempDir("bin");
        tmp_ = test::makeTempDir("tmp");
        // The private folder comes first so that a tool placed there is found, and the system
        // folders stay so the script can still reach ordinary programs. The private TMPDIR makes
        // any file left behind visible.
        env_.set("PATH", bin_.string() + ":/usr/bin:/bin").set("TMPDIR", tmp_.string());
    }

    // The script is passed to /bin/sh as an argument, so these runs do not depend on its mode or
    // its first line.
    test::RunResult runShim(const std::string& input, std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {"/bin/sh", shim_};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv, input);
    }

    // The fake prints its own path and then each argument on a line of its own, because printf
    // repeats its format for every operand. The mode matters, since the shim passes over files
    // that are not executable.
    std::filesystem::path writeFakeTool(const std::filesystem::path& path) {
        test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\"\n");
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        return path;
    }

    std::string shim_;
    std::filesystem::path bin_, tmp_;
    test::ScopedEnvironment env_;
};

TEST(MCPShim, InstallsAnExecutableScriptWithItsVersion) {
    const std::string path = MCPShim::install();
    EXPECT_EQ(path, (test::testHome() / ".local/share/movlark/mcp-shim.sh").string());
    EXPECT_EQ(MCPShim::installPath(), path);
    std::vector<std::string> lines = test::splitLines(test::readFileText(path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "#!/bin/sh");
    EXPECT_EQ(lines[1], "# Movlark MCP shim (version: 3)");
    // The version placeholder must have been filled in throughout the script, not just in the
    // header line.
    EXPECT_EQ(test::readFileText(path).find("__VERSION__"), std::string::npos);
    EXPECT_EQ(test::permissionsOf(path), 0755u);
    // With -n the shell parses the script without executing it, so this is a syntax check.
    EXPECT_EQ(test::runProgram({"/bin/sh", "-n", path}).exitCode, 0);

    // Spoils both the content and the mode, so the second install has to restore each of them.
    test::writeFile(path, "changed");
    std::filesystem::permissions(path, std::filesystem::perms(0600));
    MCPShim::install(); // always rewrites
    EXPECT_EQ(test::readFileText(path), MCPShim::renderedShimSource());
    EXPECT_EQ(test::permissionsOf(path), 0755u);

    // The return value tells whether there was something to remove, so the second call gives
    // false.
    EXPECT_TRUE(MCPShim::uninstall());
    EXPECT_FALSE(MCPShim::uninstall());
}

TEST_F(ShimRun, WithoutTheToolServesInstallHelp) {
    // The help path relies on python3, unlike the tests that hand over to a movlark executable.
    test::requireProgram("python3", "python3");
    // Ten lines go in and five replies are due. The notification, the text that is not JSON, the
    // array, the blank line and the tools/list without an id all stay unanswered. The last line
    // holds a byte that is invalid in UTF-8 and must still be answered under its id 5.
    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        "not json\n"
        "[1, 2]\n"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
        "\n"
        R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"record_region","arguments":{}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"tools/list"})"
        "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})"
        "\n"
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"x\":\"\xFF\"}\n";
    test::RunResult run = runShim(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "[Movlark MCP shim] movlark CLI not found \xE2\x80\x94 serving install-help stub.\n");
    std::vector<std::string> lines = test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    // The raw string needs the delimiter json because the server name ends in )" and would close a
    // plain one. The spaces after colons and commas also set these replies apart from the real
    // server's compact output.
    EXPECT_EQ(
        lines[0],
        R"json({"jsonrpc": "2.0", "id": 1, "result": {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}}, "serverInfo": {"name": "movlark (install help)", "version": "0.0.0"}}})json");
    EXPECT_EQ(
        lines[1],
        R"({"jsonrpc": "2.0", "id": 2, "result": {"tools": [{"name": "movlark_install_help", "description": "Movlark MCP fallback: the `movlark` CLI is not installed on this machine. Call this tool for install instructions and links.", "inputSchema": {"type": "object", "properties": {}}}]}})");
    // Just the opening is compared here; the text itself is checked below after parsing, which
    // avoids spelling out its escapes.
    EXPECT_EQ(lines[2].rfind(
                  R"({"jsonrpc": "2.0", "id": "c", "result": {"content": [{"type": "text", "text": ")", 0),
              0u)
        << lines[2];
    EXPECT_EQ(
        lines[3],
        R"({"jsonrpc": "2.0", "id": 4, "error": {"code": -32601, "message": "Method not found: resources/list"}})");
    EXPECT_EQ(lines[4], R"({"jsonrpc": "2.0", "id": 5, "result": {}})");

    nlohmann::json call = nlohmann::json::parse(lines[2]);
    // The call named record_region, not the tool the stub lists, and still gets the help text,
    // marked as an error.
    EXPECT_EQ(call["result"]["isError"], true);
    EXPECT_EQ(call["result"]["content"][0]["text"],
              "Movlark CLI is not installed on this machine.\n"
              "\n"
              "The Movlark MCP server (registered in your AI tool's config) cannot run\n"
              "because the underlying `movlark` binary is missing.\n"
              "\n"
              "Install Movlark (one of):\n"
              "  1. CLI only: curl -fsSL https://movlark.com/install.sh | sh\n"
              "  2. Desktop app:  download from https://movlark.com, then install\n"
              "     the CLI from its Settings window (About tab).\n"
              "\n"
              "After installing, restart your AI tool so it relaunches the MCP server.\n"
              "\n"
              "If you no longer want the Movlark MCP, run\n"
              "  movlark mcp-uninstall\n"
              "or remove the `movlark` entry from your MCP host's config (e.g.\n"
              "~/.claude.json under mcpServers).");
    // The responder runs from the script itself: nothing is written to the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(ShimRun, RunsTheToolWithItsArguments) {
    // Only on PATH: found through the search path.
    std::filesystem::path onPath = writeFakeTool(bin_ / "movlark");
    // "a b" comes back on one line, which shows that the shim passes arguments on without
    // splitting them at spaces.
    EXPECT_EQ(runShim("", {"a b", "c"}).out, onPath.string() + "\nmcp-server\na b\nc\n");
    // In ~/.local/bin as well: that one comes first.
    std::filesystem::path inHome = writeFakeTool(test::testHome() / ".local/bin/movlark");
    test::RunResult run = runShim("", {"--x"});
    std::vector<std::string> lines = test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // Compares the files themselves and not the spelling of the paths, since the shim builds its
    // path from $HOME and that may be written differently from the test's path.
    EXPECT_TRUE(std::filesystem::equivalent(lines[0], inHome)) << lines[0]; // "$HOME/.local/bin/movlark"
    EXPECT_EQ(lines[1], "mcp-server");
    EXPECT_EQ(lines[2], "--x");
    EXPECT_EQ(run.err, "");
    // A file that is not executable is passed over.
    std::filesystem::permissions(inHome, std::filesystem::perms(0644));
    // With the home copy no longer executable, the search falls through to PATH again. No
    // arguments were given, so "mcp-server" stands alone.
    EXPECT_EQ(runShim("").out, onPath.string() + "\nmcp-server\n");
}

// The single request is followed by the end of input, so the server replies, shuts down and its
// exit code 0 comes back through the shim.
TEST_F(ShimRun, HandsTheHostToTheRealServer) {
    std::filesystem::create_symlink(test::movlarkBinary(), bin_ / "movlark");
    test::RunResult run = runShim(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                                  "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(
        run.out,
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"movlark","version":"1.0.0"}}})"
        "\n");
    // Both lines come from the server. The exact match shows that the shim adds nothing to stderr
    // when it finds the tool.
    EXPECT_EQ(run.err,
              "[Movlark MCP] Server starting (movlark v1.0.0)\n[Movlark MCP] EOF on stdin, shutting down\n");
}

} // namespace
} // namespace movlark
