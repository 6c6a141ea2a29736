/*
 * Exercises adding and removing the movlark entry in the configuration files of MCP hosts, using
 * real files under the test home. A typical test writes a host file, installs or uninstalls for
 * one client, and then compares the result kind, the file's bytes or parsed content, its
 * permissions and its backup. Two rules run through the cases: text outside the server list is
 * kept byte for byte, and a file that cannot be edited is reported and left as it was. Entries
 * name a shim script, which is written before a host file is touched. The last test drives the
 * same operations through the command-line program and checks its output and exit codes.
 */
#include "MCP/MCPInstaller.hpp"
#include "MCP/MCPShim.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCPTestSupport.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Kind = MCPInstallResult::Kind;

// The command expected in registered entries. It lies under the test home, not beside the binary
// whose path is passed to install.
std::string shimPath() {
    return (test::testHome() / ".local/share/movlark/mcp-shim.sh").string();
}
std::filesystem::path configOf(MCPClient client) {
    return MCPClients::configPath(client);
}

// Installs for a single client. One client in gives one result out, and at() throws if that does
// not hold. The entries checked below name the shim, not the binary path given here.
MCPInstallResult installOne(MCPClient client) {
    return MCPInstaller::install({client}, "/usr/local/bin/movlark").at(0);
}
MCPInstallResult uninstallOne(MCPClient client) {
    return MCPInstaller::uninstall({client}).at(0);
}

// Parses with nlohmann::json instead of the project's own reader, so the installer's output is
// judged independently. Text that is not valid JSON throws and fails the test.
nlohmann::json readJSON(const std::filesystem::path& path) {
    return nlohmann::json::parse(test::readFileText(path));
}

// The whole entry install must produce. The empty list is spelled array() so that it compares
// equal to [] and not to null or {}.
nlohmann::json shimEntry() {
    return {{"command", shimPath()}, {"args", nlohmann::json::array()}};
}

// Checks the tables that tie a client to its identifier, display name and paths, and the lookups
// back. fromRawValue needs the exact identifier, so "Cursor" is refused. fromName ignores case and
// takes either form, as "vs CODE" and "CLAUDE-DESKTOP" show, but not a part of a name such as
// "claude".
TEST(MCPClient, NamesAndPaths) {
    // `config` and `parent` are relative to the home folder. For Claude Code the parent is not the
    // folder that holds the configuration file: the file lies in the home folder itself.
    struct Row {
        MCPClient client;
        const char* raw;
        const char* name;
        const char* config;
        const char* parent;
    } rows[] = {
        {MCPClient::claudeCode, "claude-code", "Claude Code", "/.claude.json", "/.claude"},
        {MCPClient::claudeDesktop, "claude-desktop", "Claude Desktop",
         "/.config/Claude/claude_desktop_config.json", "/.config/Claude"},
        {MCPClient::cursor, "cursor", "Cursor", "/.cursor/mcp.json", "/.cursor"},
        {MCPClient::vscode, "vscode", "VS Code", "/.vscode/mcp.json", "/.vscode"},
        {MCPClient::windsurf, "windsurf", "Windsurf", "/.codeium/windsurf/mcp_config.json",
         "/.codeium/windsurf"},
    };
    const std::string home = test::testHome().string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(MCPClients::rawValue(row.client), row.raw);
        EXPECT_EQ(MCPClients::name(row.client), row.name);
        EXPECT_EQ(MCPClients::configPath(row.client), home + row.config);
        EXPECT_EQ(MCPClients::parentDir(row.client), home + row.parent);
        EXPECT_EQ(MCPClients::fromRawValue(row.raw), row.client);
        EXPECT_EQ(MCPClients::fromName(row.name), row.client);
    }
    EXPECT_EQ(MCPClients::fromRawValue("Cursor"), std::nullopt);
    EXPECT_EQ(MCPClients::fromName("Cursor"), MCPClient::cursor);
    EXPECT_EQ(MCPClients::fromName("vs CODE"), MCPClient::vscode);
    EXPECT_EQ(MCPClients::fromName("CLAUDE-DESKTOP"), MCPClient::claudeDesktop);
    EXPECT_EQ(MCPClients::fromName("claude"), std::nullopt);
}

// The detail message appears in the error line alone, after an em dash, which is spelled here as
// its UTF-8 bytes E2 80 94.
TEST(MCPInstallResult, LogLines) {
    struct Row {
        MCPInstallResult result;
        const char* line;
    } rows[] = {
        {{Kind::registered, MCPClient::claudeCode, ""}, "Registered Claude Code"},
        {{Kind::alreadyRegistered, MCPClient::cursor, ""}, "Cursor already registered"},
        {{Kind::upgraded, MCPClient::vscode, ""}, "Upgraded VS Code entry to shim"},
        {{Kind::unregistered, MCPClient::windsurf, ""}, "Unregistered Windsurf"},
        {{Kind::notRegistered, MCPClient::cursor, ""}, "Cursor was not registered"},
        {{Kind::error, MCPClient::claudeDesktop, "disk full"},
         "Error: Claude Desktop \xE2\x80\x94 disk full"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(row.result.logLine(), row.line);
        EXPECT_EQ(row.result.isError(), row.result.kind == Kind::error);
    }
}

// Starts without a configuration file or folder, so install has to create both. The second install
// must find its own entry and change nothing.
TEST(MCPInstaller, RegistersInAMissingFileAndOnlyOnce) {
    MCPInstallResult first = installOne(MCPClient::claudeDesktop);
    EXPECT_EQ(first.logLine(), "Registered Claude Desktop");
    const std::filesystem::path config = configOf(MCPClient::claudeDesktop);
    EXPECT_EQ(readJSON(config), (nlohmann::json{{"mcpServers", {{"movlark", shimEntry()}}}}));
    // A file the installer creates is private to its owner; an existing file keeps its own mode,
    // as the next test shows.
    EXPECT_EQ(test::permissionsOf(config), 0600u);
    EXPECT_TRUE(std::filesystem::exists(shimPath()));
    EXPECT_FALSE(std::filesystem::exists(config.string() + ".movlark-backup")); // nothing to back up

    const std::string bytes = test::readFileText(config);
    EXPECT_EQ(installOne(MCPClient::claudeDesktop).logLine(), "Claude Desktop already registered");
    // Equal bytes, not merely equal JSON: an entry that is already right must not lead to
    // reformatting.
    EXPECT_EQ(test::readFileText(config), bytes);
    EXPECT_TRUE(MCPInstaller::isRegistered(MCPClient::claudeDesktop));
    EXPECT_EQ(MCPInstaller::registeredCommand(MCPClient::claudeDesktop), shimPath());
}

TEST(MCPInstaller, KeepsEverythingElseInTheHostFileExactly) {
    const std::filesystem::path config = configOf(MCPClient::claudeCode);
    // Values that suffer when numbers pass through a double or a signed 64-bit integer: 2^53 + 1,
    // an integer above the int64 maximum, and the int64 minimum. The text member holds escapes,
    // including a surrogate pair.
    const std::string original = R"({
  "numStartups": 9007199254740993,
  "ratio": 0.1,
  "big": 12345678901234567890,
  "neg": -9223372036854775808,
  "text": "caf\u00e9 \ud83d\ude00 a/b",
  "mcpServers": {"other": {"command": "/usr/bin/other", "args": ["--x"], "env": {"K": "v"}}}
})";
    test::writeFile(config, original);
    // Differs from the 0600 of new files, so a rewrite that forgot to carry the mode over would be
    // noticed.
    std::filesystem::permissions(config, std::filesystem::perms(0640));

    EXPECT_EQ(installOne(MCPClient::claudeCode).kind, Kind::registered);
    nlohmann::json registered = readJSON(config);
    EXPECT_EQ(registered["numStartups"].get<std::int64_t>(), 9007199254740993);
    EXPECT_EQ(registered["big"].get<std::uint64_t>(), 12345678901234567890u);
    EXPECT_EQ(registered["neg"].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(registered["ratio"].get<double>(), 0.1);
    EXPECT_EQ(registered["text"], "caf\xC3\xA9 \xF0\x9F\x98\x80 a/b");
    EXPECT_EQ(registered["mcpServers"]["other"], nlohmann::json::parse(original)["mcpServers"]["other"]);
    EXPECT_EQ(registered["mcpServers"]["movlark"], shimEntry());
    // Looks for the digits in the raw text as well, since a parsed comparison alone would not show
    // a change of notation.
    EXPECT_NE(test::readFileText(config).find("9007199254740993"), std::string::npos);
    EXPECT_EQ(test::permissionsOf(config), 0640u);
    // One backup of the original, taken before the first change and never overwritten.
    const std::filesystem::path backup = config.string() + ".movlark-backup";
    EXPECT_EQ(test::readFileText(backup), original);
    // The backup is private even though the original was readable by its group.
    EXPECT_EQ(test::permissionsOf(backup), 0600u);

    EXPECT_EQ(uninstallOne(MCPClient::claudeCode).kind, Kind::unregistered);
    nlohmann::json unregistered = readJSON(config);
    EXPECT_EQ(unregistered, nlohmann::json::parse(original));
    // Uninstall changed the file a second time, yet the backup still holds the text from before
    // the first change.
    EXPECT_EQ(test::readFileText(backup), original);
    EXPECT_EQ(test::permissionsOf(config), 0640u);
    // No temporary files are left beside the host's file.
    std::vector<std::string> names;
    // Collects the names that start with ".claude.json". They are sorted afterwards because
    // directory iteration has no defined order.
    for (const auto& item : std::filesystem::directory_iterator(config.parent_path()))
        if (item.path().filename().string().rfind(".claude.json", 0) == 0)
            names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".claude.json", ".claude.json.movlark-backup"}));
}

// For install, a file must be strict JSON in valid UTF-8 with an object at the top, and
// "mcpServers", if present, must be an object too. Anything else gives an error that names the
// file and leaves its bytes alone.
TEST(MCPInstaller, LeavesFilesItCannotReadAsAnObjectUntouched) {
    struct Row {
        const char* name;
        std::string content;
    } rows[] = {
        {"comments", "{\n  // my servers\n  \"mcpServers\": {}\n}\n"},
        {"trailing comma", R"({"mcpServers": {"movlark": {"command": "x"},},})"},
        {"an array", R"([{"mcpServers": {}}])"},
        {"mcpServers is not an object", R"({"mcpServers": ["movlark"]})"},
        {"not UTF-8", "{\"a\": \"\xFF\"}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path config = configOf(MCPClient::cursor);
        test::writeFile(config, row.content);
        MCPInstallResult result = installOne(MCPClient::cursor);
        EXPECT_EQ(result.kind, Kind::error);
        // rfind with position 0 tests for a prefix. The reason after the colon varies by row and
        // is not compared.
        EXPECT_EQ(
            result.logLine().rfind("Error: Cursor \xE2\x80\x94 cannot edit " + config.string() + ": ", 0), 0u)
            << result.logLine();
        EXPECT_NE(result.logLine().find("(the file was left unchanged)"), std::string::npos);
        EXPECT_EQ(test::readFileText(config), row.content);
        // A backup belongs to a change. A refused file gets none.
        EXPECT_FALSE(std::filesystem::exists(config.string() + ".movlark-backup"));
        EXPECT_FALSE(MCPInstaller::isRegistered(MCPClient::cursor));
    }
    // Unregistering refuses the same way, except that a non-object "mcpServers" holds no entry.
    const std::filesystem::path config = configOf(MCPClient::cursor);
    test::writeFile(config, "{ /* c */ \"mcpServers\": {\"movlark\": {}} }");
    EXPECT_EQ(uninstallOne(MCPClient::cursor).kind, Kind::error);
    EXPECT_EQ(test::readFileText(config), "{ /* c */ \"mcpServers\": {\"movlark\": {}} }");
    test::writeFile(config, R"({"mcpServers": 5})");
    EXPECT_EQ(uninstallOne(MCPClient::cursor).kind, Kind::notRegistered);
    EXPECT_EQ(test::readFileText(config), R"({"mcpServers": 5})");
}

// Install and uninstall must hold host files to the limits of the project's JSON reader. The
// 100,000 levels also show that deep nesting ends in an error instead of exhausting the stack. In
// the second row the outer object adds one level to kMaximumDepth arrays, which makes it one too
// many.
TEST(MCPInstaller, RefusesWhatTheMCPReaderWouldRefuse) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::string content;
    } rows[] = {
        {"nested 100,000 levels deep",
         R"({"deep": )" + std::string(100000, '[') + std::string(100000, ']') + "}"},
        {"one level past the reader's limit", R"({"deep": )" + std::string(JSONReader::kMaximumDepth, '[') +
                                                  std::string(JSONReader::kMaximumDepth, ']') + "}"},
        {"text after a NUL byte", "{\"keep\": 1}\0{\"mcpServers\": {\"movlark\": {}}}"s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path config = configOf(MCPClient::cursor);
        test::writeFile(config, row.content);
        // Elements of a braced list are evaluated from left to right, so install runs first and
        // uninstall second, both before the loop body checks anything.
        for (const MCPInstallResult& result :
             {installOne(MCPClient::cursor), uninstallOne(MCPClient::cursor)}) {
            EXPECT_EQ(result.kind, Kind::error);
            EXPECT_NE(result.logLine().find("(the file was left unchanged)"), std::string::npos)
                << result.logLine();
        }
        EXPECT_FALSE(MCPInstaller::isRegistered(MCPClient::cursor));
        EXPECT_EQ(test::readFileText(config), row.content);
        EXPECT_FALSE(std::filesystem::exists(config.string() + ".movlark-backup"));
    }
}

// Install and uninstall may replace the server list's text and nothing else. The file is built as
// `before` + list + `after`, so the untouched parts can be compared byte for byte without parsing
// them.
TEST(MCPInstaller, ChangesOnlyTheServerListTextOfAHostFile) {
    // Values a re-serialisation would alter: a 30-digit integer, an underflowing number, an
    // exponent form, duplicate keys, and odd spacing.
    const std::string before =
        "\xEF\xBB\xBF{ \"big\" :123456789012345678901234567890 ,\"tiny\":1e-400,\"e\":1E2,\n"
        "\t\"dup\": 1, \"dup\" : 2,\n   \"mcpServers\"  :  ";
    // The string inside "tail" holds braces and an escaped quote. A scan that counted braces
    // without skipping strings would lose its place here.
    const std::string after = "  ,  \"tail\":[ 1 , 2 ,{\"x\":\"}\\\"{\"}]   }\n";
    struct Row {
        const char* name;
        std::string servers;             // the "mcpServers" value
        std::string serversUnregistered; // and after unregistering ("": the member is gone)
    } rows[] = {
        {"other servers", R"({"other":{"command":"/o"} , "other" :{"command":"/p"}})",
         R"({"other":{"command":"/o"} , "other" :{"command":"/p"}})"},
        {"other servers over several lines", "{\n      \"other\": {\"command\": \"/o\"}\n   }",
         "{\n      \"other\": {\"command\": \"/o\"}\n   }"},
        {"an empty list", "{}", ""},
        {"an entry of ours to upgrade", R"({"movlark":{"command":"/old"}, "z":[]})", R"({"z":[]})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path config = configOf(MCPClient::claudeCode);
        // An existing backup is not overwritten, so the previous row's is removed to give this row
        // a fresh start.
        std::filesystem::remove(config.string() + ".movlark-backup");
        const std::string original = before + row.servers + after;
        test::writeFile(config, original);

        // The kind depends on the row, registered or upgraded, so just the absence of an error is
        // required. ASSERT stops here because the slicing below assumes an edited file.
        ASSERT_NE(installOne(MCPClient::claudeCode).kind, Kind::error);
        const std::string installed = test::readFileText(config);
        ASSERT_EQ(installed.substr(0, before.size()), before);
        // Protects the subtractions below: the sizes are unsigned, and a file that is too short
        // would wrap round to a huge position.
        ASSERT_GE(installed.size(), before.size() + after.size());
        EXPECT_EQ(installed.substr(installed.size() - after.size()), after);
        // What remains between the two fixed parts is the new list. It is compared as parsed JSON,
        // since its layout is up to the installer.
        nlohmann::json servers = nlohmann::json::parse(
            installed.substr(before.size(), installed.size() - before.size() - after.size()));
        nlohmann::json expected = nlohmann::json::parse(row.servers);
        expected["movlark"] = shimEntry();
        EXPECT_EQ(servers, expected);
        EXPECT_TRUE(MCPInstaller::isRegistered(MCPClient::claudeCode));

        // Unregistering removes just our entry, or the whole member once the list is empty.
        EXPECT_EQ(uninstallOne(MCPClient::claudeCode).kind, Kind::unregistered);
        EXPECT_FALSE(MCPInstaller::isRegistered(MCPClient::claudeCode));
        // Dropping the member takes the comma before it along, while `after` starts with the comma
        // that leads to "tail". Cutting `before` at that comma therefore leaves one separator
        // between "dup" and "tail". This applies to the row that began with {}: its list is empty
        // again after unregistering, and the member goes instead of returning to {}.
        const std::string withoutList = before.substr(0, before.find(",\n   \"mcpServers\"")) + after;
        EXPECT_EQ(test::readFileText(config),
                  row.serversUnregistered.empty() ? withoutList : before + row.serversUnregistered + after);
    }
}

// When "mcpServers" is missing, it is added after the existing members, so the original text up to
// its last member must be the start of the new file. Unregistering then gives back the original
// bytes.
TEST(MCPInstaller, AddsTheServerListToAnObjectWithoutOne) {
    struct Row {
        const char* name;
        std::string original;
        std::string kept; // the original with the new member's text cut out
    } rows[] = {
        {"members over several lines", "{\n  \"a\": 1e-400,\n  \"b\": [1E2]\n}\n",
         "{\n  \"a\": 1e-400,\n  \"b\": [1E2]"},
        {"one line", R"({"a":123456789012345678901234567890})", R"({"a":123456789012345678901234567890)"},
        {"an empty object", "{ }", "{"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path config = configOf(MCPClient::vscode);
        test::writeFile(config, row.original);
        EXPECT_EQ(installOne(MCPClient::vscode).kind, Kind::registered);
        const std::string installed = test::readFileText(config);
        EXPECT_EQ(installed.rfind(row.kept, 0), 0u) << installed;
        EXPECT_EQ(nlohmann::json::parse(installed)["mcpServers"], (nlohmann::json{{"movlark", shimEntry()}}));
        EXPECT_EQ(uninstallOne(MCPClient::vscode).kind, Kind::unregistered);
        // For the empty object just the opening brace is promised, so the space inside it is not
        // compared after the round trip.
        if (row.original != "{ }") {
            EXPECT_EQ(test::readFileText(config), row.original);
        }
    }
}

// A link whose target does not exist yet must stay a link, and the file must appear where it
// points. The folder "sub" is missing too and has to be created on the way.
TEST(MCPInstaller, CreatesTheTargetOfADanglingLink) {
    const std::filesystem::path dotfiles = test::makeTempDir("dotfiles");
    const std::filesystem::path config = configOf(MCPClient::claudeCode);
    std::filesystem::create_symlink(dotfiles / "sub" / "claude.json", config);
    EXPECT_EQ(installOne(MCPClient::claudeCode).kind, Kind::registered);
    // symlink_status looks at the link itself instead of following it. A write that replaced the
    // link with a regular file would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(config)));
    EXPECT_EQ(readJSON(dotfiles / "sub" / "claude.json"),
              (nlohmann::json{{"mcpServers", {{"movlark", shimEntry()}}}}));

    // A relative link, through a second link.
    const std::filesystem::path cursorConfig = configOf(MCPClient::cursor);
    std::filesystem::create_directories(cursorConfig.parent_path());
    // Relative targets are resolved from the folder of the link that holds them: mcp.json leads to
    // hop.json beside it, and that leads to real/mcp.json, whose folder does not exist yet.
    std::filesystem::create_symlink("hop.json", cursorConfig);
    std::filesystem::create_symlink("real/mcp.json", cursorConfig.parent_path() / "hop.json");
    EXPECT_EQ(installOne(MCPClient::cursor).kind, Kind::registered);
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(cursorConfig)));
    EXPECT_TRUE(std::filesystem::is_regular_file(cursorConfig.parent_path() / "real" / "mcp.json"));
    EXPECT_TRUE(MCPInstaller::isRegistered(MCPClient::cursor));
}

// Opening a FIFO for reading normally blocks until a writer appears, so a mistake here shows up as
// a hanging test. Besides install, every other operation that reads the file is tried: uninstall,
// isRegistered, registeredCommand and detectClients.
TEST(MCPInstaller, RefusesAFIFOWithoutWaitingForAWriter) {
    const std::filesystem::path config = configOf(MCPClient::windsurf);
    std::filesystem::create_directories(config.parent_path());
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    MCPInstallResult result = installOne(MCPClient::windsurf);
    EXPECT_EQ(result.kind, Kind::error);
    EXPECT_NE(result.message.find("not a regular file"), std::string::npos) << result.message;
    EXPECT_EQ(uninstallOne(MCPClient::windsurf).kind, Kind::error);
    EXPECT_FALSE(MCPInstaller::isRegistered(MCPClient::windsurf));
    EXPECT_EQ(MCPInstaller::registeredCommand(MCPClient::windsurf), std::nullopt);
    // Statuses come in the order of MCPClients::allCases, in which Windsurf has index 4.
    EXPECT_EQ(MCPInstaller::detectClients().at(4).registered, false);
    EXPECT_TRUE(std::filesystem::is_fifo(config));
}

// The entry names "/old", so both operations have something to change: install would upgrade it
// and uninstall would remove it. Each must refuse because of the mode and report the file as
// read-only.
TEST(MCPInstaller, LeavesAReadOnlyFileAlone) {
    const std::filesystem::path config = configOf(MCPClient::claudeDesktop);
    const std::string original = R"({"mcpServers": {"movlark": {"command": "/old"}}})";
    test::writeFile(config, original);
    std::filesystem::permissions(config, std::filesystem::perms(0444)); // root could still write it
    for (const MCPInstallResult& result :
         {installOne(MCPClient::claudeDesktop), uninstallOne(MCPClient::claudeDesktop)}) {
        EXPECT_EQ(result.kind, Kind::error);
        EXPECT_NE(result.message.find("read-only"), std::string::npos) << result.message;
    }
    EXPECT_EQ(test::readFileText(config), original);
    EXPECT_EQ(test::permissionsOf(config), 0444u);
    EXPECT_FALSE(std::filesystem::exists(config.string() + ".movlark-backup"));
}

// Install removes leftovers of interrupted writes that match its own naming: the configuration or
// backup name, ".tmp-", and six letters or digits. "Ab12Cd7" has seven characters and "Ab.2Cd"
// contains a dot, so both stay. Age counts as well: a file two hours old goes, one just written
// stays.
TEST(MCPInstaller, ClearsItsOwnStaleTemporaryFiles) {
    const std::filesystem::path config = configOf(MCPClient::cursor);
    test::writeFile(config, "{}");
    const std::string name = config.filename().string();
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    struct Row {
        std::string name;
        bool old;
        bool removed;
    } rows[] = {
        {name + ".tmp-Ab12Cd", true, true},        {name + ".movlark-backup.tmp-XyZ789", true, true},
        {name + ".tmp-Fresh1", false, false},      // may belong to a write under way
        {name + ".tmp-Ab12Cd7", true, false},      // not the pattern
        {name + ".tmp-Ab.2Cd", true, false},       // not the pattern
        {"settings.json.tmp-Ab12Cd", true, false}, // another file's
    };
    for (const Row& row : rows) {
        test::writeFile(config.parent_path() / row.name, "partial");
        // Set after writing, because writing the content renews the modification time.
        if (row.old) std::filesystem::last_write_time(config.parent_path() / row.name, old);
    }
    EXPECT_EQ(installOne(MCPClient::cursor).kind, Kind::registered);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::filesystem::exists(config.parent_path() / row.name), !row.removed);
    }
}

// An object entry whose command is not the shim counts as an upgrade, even if the command is
// missing or not a string. An entry that is not an object counts as no entry, so replacing it is
// reported as a plain registration.
TEST(MCPInstaller, UpgradesAnEntryThatNamesSomethingElse) {
    const std::filesystem::path config = configOf(MCPClient::windsurf);
    struct Row {
        const char* entry;
        Kind kind;
    } rows[] = {
        {R"({"command": "/usr/local/bin/movlark", "args": ["mcp-server"], "env": {"A": "1"}})",
         Kind::upgraded},
        {R"({"args": []})", Kind::upgraded},
        {R"({"command": 5})", Kind::upgraded},
        {R"("not an object")", Kind::registered},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        test::writeFile(config, std::string(R"({"mcpServers": {"movlark": )") + row.entry + "}}");
        EXPECT_EQ(installOne(MCPClient::windsurf).kind, row.kind);
        // The entry is replaced as a whole: the old arguments and the "env" member of the first
        // row are gone.
        EXPECT_EQ(readJSON(config), (nlohmann::json{{"mcpServers", {{"movlark", shimEntry()}}}}));
    }
}

// Walks one file through its states: missing, empty, registered, and holding our entry as the sole
// server. Removing the last server also removes "mcpServers", while "theme" stays.
TEST(MCPInstaller, UnregistersAndDropsAnEmptyServerList) {
    const std::filesystem::path config = configOf(MCPClient::vscode);
    EXPECT_EQ(uninstallOne(MCPClient::vscode).kind, Kind::notRegistered); // no file
    test::writeFile(config, "");
    EXPECT_EQ(uninstallOne(MCPClient::vscode).kind, Kind::notRegistered); // empty file: an empty object
    EXPECT_EQ(installOne(MCPClient::vscode).kind, Kind::registered);      // and registering fills it
    EXPECT_EQ(readJSON(config), (nlohmann::json{{"mcpServers", {{"movlark", shimEntry()}}}}));

    test::writeFile(config, R"({"theme": "dark", "mcpServers": {"movlark": {"command": "/x"}}})");
    EXPECT_EQ(uninstallOne(MCPClient::vscode).logLine(), "Unregistered VS Code");
    EXPECT_EQ(readJSON(config), (nlohmann::json{{"theme", "dark"}}));
    EXPECT_EQ(uninstallOne(MCPClient::vscode).logLine(), "VS Code was not registered");
}

// Here the link's target already exists and has content of its own. The edit must reach the
// target, keep that content and leave the link in place.
TEST(MCPInstaller, EditsALinkedConfigurationWhereItPoints) {
    const std::filesystem::path target = test::makeTempDir("dotfiles") / "claude.json";
    test::writeFile(target, R"({"keep": 1})");
    std::filesystem::create_symlink(target, configOf(MCPClient::claudeCode));
    EXPECT_EQ(installOne(MCPClient::claudeCode).kind, Kind::registered);
    EXPECT_TRUE(std::filesystem::is_symlink(configOf(MCPClient::claudeCode)));
    EXPECT_EQ(readJSON(target)["keep"], 1);
    EXPECT_TRUE(MCPInstaller::isRegistered(MCPClient::claudeCode));
}

// A regular file takes the place of the shim's folder, so the shim cannot be written. Since that
// step comes first, each requested host gets the same kind of error and no host file is created.
TEST(MCPInstaller, AShimThatCannotBeWrittenFailsEveryHostAndTouchesNoFile) {
    test::writeFile(test::testHome() / ".local/share/movlark", "a file where the folder should be");
    std::vector<MCPInstallResult> results = MCPInstaller::install({MCPClient::cursor, MCPClient::vscode}, "");
    // The count must match the request, so that a caller can pair each result with its host.
    ASSERT_EQ(results.size(), 2u);
    for (const MCPInstallResult& result : results) {
        SCOPED_TRACE(result.logLine());
        EXPECT_EQ(result.kind, Kind::error);
        EXPECT_EQ(result.message.rfind("Failed to install MCP shim: ", 0), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(configOf(MCPClient::cursor)));
    EXPECT_FALSE(std::filesystem::exists(configOf(MCPClient::vscode)));
}

// An empty client list gives no results but still refreshes the shim, whose content must equal
// what MCPShim renders.
TEST(MCPInstaller, InstallingNoHostStillWritesTheShim) {
    EXPECT_TRUE(MCPInstaller::install({}, "").empty());
    EXPECT_EQ(test::readFileText(shimPath()), MCPShim::renderedShimSource());
}

// `installed` follows from the host's folder and `registered` from our entry in its file, so a
// host can be installed without being registered, as Claude Code is at the end.
TEST(MCPInstaller, DetectsInstalledAndRegisteredHosts) {
    std::vector<MCPClientStatus> statuses = MCPInstaller::detectClients();
    std::vector<MCPClientStatus> expected;
    // Every client is listed even when nothing is found, in the order of allCases. The indexes
    // used below depend on that order.
    for (MCPClient client : MCPClients::allCases)
        expected.push_back({client, false, false});
    EXPECT_EQ(statuses, expected);

    std::filesystem::create_directories(test::testHome() / ".cursor");
    std::filesystem::create_directories(test::testHome() / ".claude");
    installOne(MCPClient::cursor);
    expected[0].installed = true; // Claude Code's own folder, not the one holding .claude.json
    expected[2].installed = true;
    expected[2].registered = true;
    EXPECT_EQ(MCPInstaller::detectClients(), expected);
}

TEST(MCPInstaller, ResolvesTheCommandLineTool) {
    // A tool at this system path could be returned in place of the ones created below, so the test
    // stops instead of giving a misleading result.
    ASSERT_FALSE(std::filesystem::exists("/usr/local/bin/movlark")) << "this machine has movlark installed";
    test::ScopedEnvironment env;
    std::filesystem::path bin = test::makeTempDir("bin");
    // The new folder comes first, and the system folders stay on the path so that `which` itself
    // can be found.
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(MCPInstaller::resolveBinaryPath(), std::nullopt);

    test::writeFile(bin / "movlark", "#!/bin/sh\n");
    std::filesystem::permissions(bin / "movlark", std::filesystem::perms(0755));
    EXPECT_EQ(MCPInstaller::resolveBinaryPath(), (bin / "movlark").string()); // through which

    const std::filesystem::path home = test::testHome() / ".local/bin/movlark";
    test::writeFile(home, "#!/bin/sh\n");
    EXPECT_EQ(MCPInstaller::resolveBinaryPath(), (bin / "movlark").string()); // not executable yet
    std::filesystem::permissions(home, std::filesystem::perms(0755));
    // The same file counts once it is executable, and it then wins over the one on PATH.
    EXPECT_EQ(MCPInstaller::resolveBinaryPath(), home.string());
}

// Runs the built program as a separate process. Exit code 0 means success, 1 that a host failed,
// and 2 that the arguments were wrong. Each step builds on the files left by the one before, so
// the order matters.
TEST(MovlarkCommand, RegistersAndUnregistersHostsByName) {
    const std::string movlark = test::movlarkBinary().string();
    // One host is given by its identifier and the other by its display name; the output uses
    // display names in both cases.
    test::RunResult installed = test::runProgram({movlark, "mcp-install", "cursor", "VS Code"});
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_EQ(installed.out, "Registered Cursor\nRegistered VS Code\n");
    EXPECT_EQ(test::runProgram({movlark, "mcp-install", "cursor"}).out, "Cursor already registered\n");

    test::writeFile(configOf(MCPClient::windsurf), "// not JSON");
    test::RunResult failed = test::runProgram({movlark, "mcp-install", "windsurf"});
    EXPECT_EQ(failed.exitCode, 1);
    // A host's failure is reported on standard output like the other result lines, and just the
    // exit code marks it. An unknown client name, by contrast, goes to standard error and leaves
    // standard output empty.
    EXPECT_EQ(failed.out.rfind("Error: Windsurf \xE2\x80\x94 ", 0), 0u) << failed.out;

    test::RunResult unknown = test::runProgram({movlark, "mcp-install", "emacs"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown MCP client 'emacs'"), std::string::npos);

    // Without names: every host where the entry is (uninstall), every installed host (install).
    test::RunResult removed = test::runProgram({movlark, "mcp-uninstall"});
    EXPECT_EQ(removed.exitCode, 0);
    // Windsurf does not appear: its file is not JSON, so it does not count as registered, and the
    // run still ends with 0.
    EXPECT_EQ(removed.out, "Unregistered Cursor\nUnregistered VS Code\n");
    // Clears the folders that mark Cursor, VS Code and Windsurf as installed, so that Claude Code
    // is the one host left for the call without names.
    for (const char* folder : {".cursor", ".vscode", ".codeium"})
        std::filesystem::remove_all(test::testHome() / folder);
    std::filesystem::create_directories(test::testHome() / ".claude");
    EXPECT_EQ(test::runProgram({movlark, "mcp-install"}).out, "Registered Claude Code\n");

    test::RunResult version = test::runProgram({movlark, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version itself is not compared, just the program name before it and the newline at the
    // end.
    EXPECT_EQ(version.out.rfind("movlark ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
}

} // namespace
} // namespace movlark
