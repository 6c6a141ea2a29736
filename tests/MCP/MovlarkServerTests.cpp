// The `movlark mcp-server` program as a host sees it: lines in, replies out.
#include "MCPTestSupport.hpp"

#include "Platform/TempFolder.hpp"
#include "support/MCPToolNames.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(MovlarkServer, AnswersPipedLinesInOrder) {
    // Nine lines, the last without a line feed. The blank line and the two notifications get no
    // reply, which leaves the six checked below.
    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
        "\n"
        "   \t \n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":"abc","method":"ping"})"
        "\r\n"
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"
        "\n"
        R"({"jsonrpc":"2.0","id":7,"method":"foo/bar"})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
        "\n"
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":5}})"
        "\n"
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"nope","arguments":{}}})";
    test::RunResult run = test::runProgram({test::movlarkBinary().string(), "mcp-server"}, input);
    EXPECT_EQ(run.exitCode, 0);

    std::vector<std::string> lines = test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    // The last reply ends in a line feed although the last request did not. The size check above
    // keeps back() from being called on empty output.
    EXPECT_EQ(run.out.back(), '\n');
    // The client asked for protocol version 2099-01-01; the server answers with the one it speaks
    // and does not echo the request.
    EXPECT_EQ(
        lines[0],
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"movlark","version":"1.0.0"}}})");
    EXPECT_EQ(lines[1], R"({"id":"abc","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(lines[2].rfind(R"({"error":{"code":-32700,"message":"JSON parse error: )", 0), 0u) << lines[2];
    // The parser's own wording in the middle of the message is not compared, only the fixed text
    // before and after it.
    const std::string noID = R"("},"jsonrpc":"2.0"})"; // and no "id" member
    EXPECT_EQ(lines[2].substr(lines[2].size() - noID.size()), noID);
    EXPECT_EQ(lines[2].find("\"id\""), std::string::npos);
    EXPECT_EQ(lines[3],
              R"({"error":{"code":-32601,"message":"Unknown method: foo\/bar"},"id":7,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        lines[4],
        R"({"error":{"code":-32602,"message":"tools\/call requires 'name' parameter"},"id":8,"jsonrpc":"2.0"})");
    // An unknown tool is a JSON-RPC error with a code, unlike a known tool that fails, which
    // answers with a result marked isError.
    EXPECT_EQ(lines[5], R"({"error":{"code":-32601,"message":"Unknown tool: nope"},"id":9,"jsonrpc":"2.0"})");

    // Compared as a whole, so the bad lines and unknown names above must leave no trace in the
    // log. "Client initialized" stands here once, for the one notifications/initialized line.
    EXPECT_EQ(run.err, "[Movlark MCP] Server starting (movlark v1.0.0)\n"
                       "[Movlark MCP] Client initialized\n"
                       "[Movlark MCP] EOF on stdin, shutting down\n");
}

TEST(MovlarkServer, ListsAndReadsTheNineResources) {
    test::ScopedEnvironment env;
    std::filesystem::path scripts = test::makeTempDir("scripts");
    test::writeFile(scripts / "demo.mvlk", "wait 1");
    // The server runs as a child process, so the variables have to be set before runProgram()
    // starts it.
    env.set("MOVLARK_SCRIPT_DIR", scripts.string());
    // This file is never created, so the server has to answer the reads below without a history.
    env.set("MOVLARK_HISTORY_FILE", (scripts / "none.json").string());

    // The list request takes id 0, which makes the id of each request equal to the index of its
    // reply line.
    std::string input = R"({"jsonrpc":"2.0","id":0,"method":"resources/list"})"
                        "\n";
    // The order matters: the checks at the end find replies by position, the first URI at lines[1]
    // and the ninth at lines[9].
    const std::vector<std::string> uris = {
        "movlark://docs/scripting-reference",
        "movlark://examples/hello",
        "movlark://schema/settings",
        "movlark://status/permissions",
        "movlark://recordings",
        "gif://library",
        "gif:///no/such.gif",
        "script://library",
        "script://demo",
    };
    for (std::size_t i = 0; i < uris.size(); ++i) {
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) +
                 R"(,"method":"resources/read","params":{"uri":")" + uris[i] + "\"}}\n";
    }
    test::RunResult run = test::runProgram({test::movlarkBinary().string(), "mcp-server"}, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = test::splitLines(run.out);
    // Nine reads and the list give ten replies. This has to be fatal because the indexing below
    // relies on it.
    ASSERT_EQ(lines.size(), uris.size() + 1) << run.out;

    nlohmann::json list = nlohmann::json::parse(lines[0]);
    ASSERT_EQ(list["result"]["resources"].size(), 9u);
    EXPECT_EQ(list["result"]["resources"][1]["uri"], "movlark://examples/{name}");

    for (std::size_t i = 0; i < uris.size(); ++i) {
        SCOPED_TRACE(uris[i]);
        nlohmann::json reply = nlohmann::json::parse(lines[i + 1]);
        EXPECT_EQ(reply["id"], i + 1);
        // The one read that must fail. Its reply has an error in place of a result, and comparing
        // the whole object also rules out extra members such as "data".
        if (uris[i] == "gif:///no/such.gif") {
            EXPECT_EQ(
                reply["error"],
                (nlohmann::json{{"code", -32603},
                                {"message", "Resource read error: No saved GIF with path: /no/such.gif"}}));
            continue;
        }
        // at(0) throws when the list is missing or empty, where operator[] on a constant value
        // would be undefined.
        const nlohmann::json& content = reply["result"]["contents"].at(0);
        EXPECT_EQ(content["uri"], uris[i]);
        EXPECT_EQ(content["mimeType"], "text/plain");
        EXPECT_FALSE(content["text"].get<std::string>().empty());
    }
    // The length in bytes of the scripting reference, the first URI. Changing that text means
    // changing this number.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["result"]["contents"][0]["text"].get<std::string>().size(),
              3865u);
    // The script comes back exactly as written above, with no line feed added.
    EXPECT_EQ(nlohmann::json::parse(lines[9])["result"]["contents"][0]["text"], "wait 1");
}

TEST(MovlarkServer, EndsCleanlyOnEmptyInput) {
    // With no input there is no notifications/initialized, so the log goes from start to shutdown
    // without the "Client initialized" line.
    test::RunResult run = test::runProgram({test::movlarkBinary().string(), "mcp-server"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "[Movlark MCP] Server starting (movlark v1.0.0)\n[Movlark MCP] EOF on stdin, shutting down\n");
}

// Replies of a piped run by id; every line of standard output must be a JSON-RPC message.
std::map<int, nlohmann::json> repliesByID(const std::string& out) {
    std::map<int, nlohmann::json> replies;
    for (const std::string& line : test::splitLines(out)) {
        // The last argument turns exceptions off: bad text gives a discarded value, so the helper
        // can report the line and go on to the next.
        nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(message.is_discarded()) << "not JSON on standard output: " << line;
        if (message.is_discarded()) continue;
        EXPECT_EQ(message["jsonrpc"], "2.0") << line;
        // Messages without an integer id are checked but not kept, and a second reply with the
        // same id would replace the first. Callers therefore compare the size of the map before
        // they look up ids.
        if (message.contains("id") && message["id"].is_number_integer())
            replies[message["id"].get<int>()] = message;
    }
    return replies;
}

// dump() without an indent writes no line breaks and escapes those inside strings, so a message
// stays on one line whatever the arguments hold.
std::string toolCallLine(int id, const std::string& name, const nlohmann::json& arguments) {
    return nlohmann::json{{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", "tools/call"},
                          {"params", {{"name", name}, {"arguments", arguments}}}}
               .dump() +
           "\n";
}

TEST(MovlarkServer, ListsEveryToolAndHasNoSimulatorDriver) {
    const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                              "\n" +
                              toolCallLine(2, "record_simulator", {{"duration", 1}}) +
                              toolCallLine(3, "capture_still", {{"simulator", true}, {"output", "x.png"}});
    test::RunResult run = test::runProgram({test::movlarkBinary().string(), "mcp-server"}, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<int, nlohmann::json> replies = repliesByID(run.out);
    // Must come before the lookups: operator[] on the map would quietly add an empty entry for an
    // id that got no reply.
    ASSERT_EQ(replies.size(), 3u) << run.out;

    std::set<std::string> names;
    for (const nlohmann::json& tool : replies[1]["result"]["tools"])
        names.insert(tool["name"].get<std::string>());
    // The two iterators come from separate calls, so allMCPToolNamesSorted() has to hand out the
    // same list each time. Comparing sets leaves out the order and would not notice a name listed
    // twice.
    EXPECT_EQ(names, std::set<std::string>(test::allMCPToolNamesSorted().begin(),
                                           test::allMCPToolNamesSorted().end()));
    // Recording and taking a still both need the driver and must fail with the same text, as
    // results and not as JSON-RPC errors.
    for (int id : {2, 3}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(replies[id]["result"]["isError"], true);
        EXPECT_EQ(replies[id]["result"]["content"][0]["text"],
                  "Simulator capture is not available in this MCP session.");
    }
}

TEST(MovlarkServer, DevToolServerRecordsTheFakeSimulator) {
    // The two calls ask for different sizes, 200x400 and 50x60, so the checks show that each call
    // follows its own arguments.
    const std::string input =
        toolCallLine(1, "record_simulator", {{"duration", 1.5}, {"size", "200x400"}}) +
        toolCallLine(
            2, "capture_still",
            {{"simulator", true}, {"size", "50x60"}, {"output", (test::makeTempDir() / "s.png").string()}});
    test::RunResult run =
        test::runProgram({test::devTool().string(), "mcp-server", "--fake-simulator"}, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<int, nlohmann::json> replies = repliesByID(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out << run.err;

    const nlohmann::json& recorded = replies[1]["result"];
    ASSERT_FALSE(recorded.value("isError", false)) << recorded.dump();
    // Parsed a second time because the tool's answer is itself JSON, carried as a string inside
    // the reply.
    nlohmann::json result = nlohmann::json::parse(recorded["content"][0]["text"].get<std::string>());
    EXPECT_EQ(result["width"], 200);
    EXPECT_EQ(result["height"], 400);
    EXPECT_GE(result["frames"].get<int>(), 1); // the fake renders fewer frames on a busy machine
    // The identifier is "rec-" and eight lower-case hexadecimal digits, twelve characters in all.
    EXPECT_TRUE(std::regex_match(result["session_id"].get<std::string>(), std::regex("rec-[0-9a-f]{8}")));

    const nlohmann::json& still = replies[2]["result"];
    ASSERT_FALSE(still.value("isError", false)) << still.dump();
    nlohmann::json shot = nlohmann::json::parse(still["content"][0]["text"].get<std::string>());
    EXPECT_EQ(shot["width"], 50);
    EXPECT_EQ(shot["height"], 60);

    // Runs after the server has exited: files with these prefixes still in the private folder
    // would be left over from the recording or the still. rfind() at position 0 gives 0 only when
    // the name starts with the prefix.
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder::privateFolder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind("movlark-simulator-", 0), 0u) << name;
        EXPECT_NE(name.rfind("movlark-mcp-shot-", 0), 0u) << name;
    }
}

// The official TypeScript SDK client against the server. Its packages are pinned by
// tests/node/package-lock.json and installed into the build tree by `npm ci`.
TEST(MovlarkServer, WorksWithTheOfficialTypeScriptClient) {
    const std::filesystem::path node = test::requireProgram("node", "nodejs npm");
    const std::filesystem::path work = test::installNodeClient("node-mcp-client");
    if (work.empty()) return; // installNodeClient() has failed the test

    std::filesystem::path scripts = test::makeTempDir("scripts");
    test::writeFile(scripts / "demo.mvlk", "wait 1");
    test::ScopedEnvironment env;
    env.set("MOVLARK_SCRIPT_DIR", scripts.string());
    env.set("MOVLARK_HISTORY_FILE", (scripts / "none.json").string());
    // Set before the client starts, so that it and the programs it runs inherit a temporary folder
    // made for this test.
    env.set("TMPDIR", test::makeTempDir("tmp").string());
    // Just a path, handed to the client script as its last argument; the test neither creates nor
    // reads the file.
    const std::filesystem::path status = test::makeTempDir("status") / "exit-status";
    test::RunResult run = test::runProgram(
        {node.string(), (work / "mcp-client.mjs").string(), test::movlarkBinary().string(), status.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The exit status above is the client's own. That the server ended with 0 is known only from
    // this line in the client's output.
    EXPECT_NE(run.out.find("server exited 0"), std::string::npos) << run.out << run.err;
}

} // namespace
} // namespace movlark
