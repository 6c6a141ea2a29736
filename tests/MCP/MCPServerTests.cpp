/*
 * Checks an MCPServer by comparing its replies with exact wire text, at three depths. The fixture
 * tests mostly hand one decoded line to handleRequest() and encode the response, which leaves the
 * transport out. Two of them instead write an input file, reopen the server on it and let run()
 * work through it to the end. The last two tests use pipes and threads, because refusing an
 * overlong line, answering pings and cancelling a tool can be seen only while the loop is running.
 * In the fixture, the echo tool leaves its arguments in a shared member, so a test can inspect the
 * parsed value as well as the reply.
 */
#include "Foundation/CurrentTask.hpp"
#include "MCP/Transport/MCPServer.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "MCPTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A server whose transport writes to files; requests go straight to handleRequest() unless a
// test runs the loop over an input file.
class ServerFixture : public ::testing::Test {
protected:
    // The input file has to exist first, since openServer() opens it for reading without O_CREAT.
    void SetUp() override {
        dir_ = test::makeTempDir("server");
        test::writeFile(dir_ / "in", "");
        openServer();
    }

    // A test may call this again after rewriting the input file. Reading then starts at offset
    // zero, both output files are truncated, and a new server replaces the old one. Tools a test
    // registered earlier are gone with the old server, so registration has to follow this call.
    void openServer() {
        in_ = UniqueFd(::open((dir_ / "in").c_str(), O_RDONLY | O_CLOEXEC));
        out_ = UniqueFd(::open((dir_ / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        err_ = UniqueFd(::open((dir_ / "err").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        server_ = std::make_unique<MCPServer>(
            std::make_unique<MCPTransport>(in_.get(), out_.get(), err_.get()), "movlark", "1.0.0");
        // Storing the arguments before returning them lets a test tell apart values whose rendered
        // text would be awkward to compare, and also tell whether the handler ran at all.
        server_->registerTool(
            MCPToolDefinition("echo", "Gives back its arguments", JSONValue::object({{"type", "object"}})),
            [this](const JSONValue& arguments) {
                lastArguments_ = arguments;
                return arguments;
            });
        server_->registerResource(
            MCPResourceDefinition("movlark://examples/{name}", "Examples", "d", "text/markdown"),
            [](const std::string& uri) { return "template:" + uri; });
        server_->registerResource(
            MCPResourceDefinition("movlark://examples/fixed", "Fixed", "d", "application/json"),
            [](const std::string& uri) { return "fixed:" + uri; });
    }

    // The reply to one line as its wire text, or "" for no reply.
    std::string reply(const std::string& line) {
        // No newline framing is involved here: the line is decoded directly and the response is
        // encoded without a line end.
        std::optional<MCPResponse> response = server_->handleRequest(MCPRequest::decode(line));
        return response ? response->encode() : "";
    }

    // Registers the tool and calls it at once under id 1. The name and the arguments are pasted
    // into the JSON as they are, so the name must need no escaping and the arguments must already
    // be valid JSON text.
    std::string callTool(const std::string& name, std::function<JSONValue(const JSONValue&)> handler,
                         const std::string& arguments = R"({})") {
        server_->registerTool(MCPToolDefinition(name, "", JSONValue(JSONValue::Object{})),
                              std::move(handler));
        return reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name +
                     R"(","arguments":)" + arguments + "}}");
    }

    std::filesystem::path dir_;
    // The transport receives plain descriptor numbers through get(), so ownership stays here.
    // Members are destroyed in reverse order, which means the server goes before the descriptors
    // it uses; keep server_ declared after them.
    UniqueFd in_, out_, err_;
    std::unique_ptr<MCPServer> server_;
    std::optional<JSONValue> lastArguments_;
};

// The rows run in order against one server, and the log check at the end covers all of them
// together. The comparison is on exact text, so it also pins compact output, object keys in sorted
// order and "/" written as "\/".
TEST_F(ServerFixture, AnswersTheProtocolMethods) {
    // Shared by two rows: the reply names the same protocol version whether the client asks for
    // 1900-01-01 or sends no params.
    const std::string initialize =
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"movlark","version":"1.0.0"}}})";
    struct Row {
        const char* name;
        std::string line;
        std::string reply;
    } rows[] = {
        {"ping", R"({"jsonrpc":"2.0","id":3,"method":"ping"})", R"({"id":3,"jsonrpc":"2.0","result":{}})"},
        {"ping without id", R"({"jsonrpc":"2.0","method":"ping"})", R"({"jsonrpc":"2.0","result":{}})"},
        {"initialize, any version",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1900-01-01"}})",
         initialize},
        {"initialize again, no params", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", initialize},
        {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"initialized with an id", R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})", ""},
        {"cancellation notification",
         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", ""},
        {"unknown method with id", R"({"jsonrpc":"2.0","id":9,"method":"resources/templates/list"})",
         R"({"error":{"code":-32601,"message":"Unknown method: resources\/templates\/list"},"id":9,"jsonrpc":"2.0"})"},
        {"method compared exactly", R"({"jsonrpc":"2.0","id":"p","method":"PING"})",
         R"({"error":{"code":-32601,"message":"Unknown method: PING"},"id":"p","jsonrpc":"2.0"})"},
        {"tools/list", R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})",
         R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"description":"Gives back its arguments","inputSchema":{"type":"object"},"name":"echo"}]}})"},
        {"resources/list keeps templates", R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})",
         R"({"id":2,"jsonrpc":"2.0","result":{"resources":[{"description":"d","mimeType":"text\/markdown","name":"Examples","uri":"movlark:\/\/examples\/{name}"},{"description":"d","mimeType":"application\/json","name":"Fixed","uri":"movlark:\/\/examples\/fixed"}]}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reply(row.line), row.reply);
    }
    // Two rows carry notifications/initialized, one with an id and one without, and each leaves
    // one line. The initialize requests add none, and there is no start line because run() was not
    // called.
    EXPECT_EQ(test::readFileText(dir_ / "err"),
              "[Movlark MCP] Client initialized\n[Movlark MCP] Client initialized\n");
}

// Two error codes are kept apart. A name that is absent or not a string, or params that are not an
// object, give -32602; a proper string that matches no registered tool gives -32601. "ECHO" falls
// in the second group because names are compared with their case.
TEST_F(ServerFixture, MalformedOrUnknownToolCallsAreProtocolErrors) {
    const std::string missingName =
        R"({"error":{"code":-32602,"message":"tools\/call requires 'name' parameter"},"id":1,"jsonrpc":"2.0"})";
    struct Row {
        const char* params; // null: no params member
        std::string reply;
    } rows[] = {
        {nullptr, missingName},
        {"{}", missingName},
        {R"({"name":5})", missingName},
        {R"("echo")", missingName},
        {R"({"name":"nope"})",
         R"({"error":{"code":-32601,"message":"Unknown tool: nope"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"name":"ECHO"})",
         R"({"error":{"code":-32601,"message":"Unknown tool: ECHO"},"id":1,"jsonrpc":"2.0"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params ? row.params : "no params");
        std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call")";
        // The null row leaves the member out completely, which is a different request from the
        // "{}" row although both get the same reply.
        if (row.params) line += std::string(R"(,"params":)") + row.params;
        EXPECT_EQ(reply(line + "}"), row.reply);
    }
    // Checked after the whole table: none of the rows, "ECHO" included, reached the echo handler.
    EXPECT_FALSE(lastArguments_);
}

// A missing arguments member reaches the tool as an empty object, while an explicit null stays
// null. Strings and arrays are passed through too, so a handler can't assume that it receives an
// object.
TEST_F(ServerFixture, ToolsGetTheirArgumentsUnchanged) {
    struct Row {
        const char* params;
        JSONValue arguments;
    } rows[] = {
        {R"({"name":"echo"})", JSONValue(JSONValue::Object{})},
        {R"({"name":"echo","arguments":null})", JSONValue()},
        {R"({"name":"echo","arguments":"text"})", JSONValue("text")},
        {R"({"name":"echo","arguments":[1]})", JSONValue::array({1})},
        {R"({"name":"echo","arguments":{"a":1}})", JSONValue::object({{"a", 1}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        // Without the reset, a call that failed to reach the handler would be compared with the
        // value left by the row before.
        lastArguments_.reset();
        reply(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)") + row.params + "}");
        // An empty optional is unequal to every value, so even the row expecting JSON null fails
        // if the tool was not called.
        EXPECT_EQ(lastArguments_, row.arguments);
    }
}

// A returned value is rendered as indented JSON with sorted keys and placed in a text item. That
// text is escaped again on the wire: x/y becomes x\/y in the rendering, then x\\\/y in the reply.
TEST_F(ServerFixture, ToolResultsAndFailuresBecomeTextContent) {
    EXPECT_EQ(
        callTool("ok",
                 [](const JSONValue&) {
                     return JSONValue::object({{"b", 1}, {"a", "x/y"}});
                 }),
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"a\" : \"x\\\/y\",\n  \"b\" : 1\n}","type":"text"}]}})");
    // A bare string is rendered as JSON like any other value, so its quotes are part of the text.
    EXPECT_EQ(callTool("bare", [](const JSONValue&) { return JSONValue("x"); }),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"\"x\"","type":"text"}]}})");
    // Exceptions from a tool become an ordinary result marked isError, not a JSON-RPC error
    // member. An MCPToolError passes its message on unchanged, whereas other exceptions, as in the
    // next call, get the prefix "Internal error: ".
    EXPECT_EQ(
        callTool("refuses",
                 [](const JSONValue&) -> JSONValue { throw MCPToolError("'session_id' is required"); }),
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"'session_id' is required","type":"text"}],"isError":true}})");
    EXPECT_EQ(
        callTool("breaks", [](const JSONValue&) -> JSONValue { throw std::runtime_error("disk full"); }),
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Internal error: disk full","type":"text"}],"isError":true}})");
    {
        // The capture has to exist before the call to see its log line. NaN has no JSON form, so
        // the text falls back to "{}"; the reply isn't marked isError, and the log is where the
        // loss shows.
        test::LogCapture log;
        EXPECT_EQ(callTool("nan",
                           [](const JSONValue&) {
                               return JSONValue::object({{"x", std::nan("")}});
                           }),
                  R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}]}})");
        EXPECT_TRUE(log.contains("MovlarkCore: MCP jsonEncode failed; returning empty object"));
    }
}

TEST_F(ServerFixture, ResourceReadsRouteByExactKeyThenTemplatePrefix) {
    struct Row {
        const char* params;
        std::string reply;
    } rows[] = {
        {R"({"uri":"movlark://examples/hello"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"text\/plain","text":"template:movlark:\/\/examples\/hello","uri":"movlark:\/\/examples\/hello"}]}})"},
        {R"({"uri":"movlark://examples/fixed"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"text\/plain","text":"fixed:movlark:\/\/examples\/fixed","uri":"movlark:\/\/examples\/fixed"}]}})"},
        {R"({"uri":"movlark://examples/"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"text\/plain","text":"template:movlark:\/\/examples\/","uri":"movlark:\/\/examples\/"}]}})"},
        {R"({"uri":"movlark://example"})",
         R"({"error":{"code":-32602,"message":"Unknown resource: movlark:\/\/example"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"uri":7})",
         R"({"error":{"code":-32602,"message":"resources\/read requires 'uri' parameter"},"id":1,"jsonrpc":"2.0"})"},
        {R"([])",
         R"({"error":{"code":-32602,"message":"resources\/read requires 'uri' parameter"},"id":1,"jsonrpc":"2.0"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        EXPECT_EQ(reply(std::string(R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":)") +
                        row.params + "}"),
                  row.reply);
    }
}

// Resource failures differ from tool failures: they become JSON-RPC errors with code -32603.
// MCPToolError gets no special treatment here, so both exceptions carry the same "Resource read
// error: " prefix.
TEST_F(ServerFixture, FailingResourceHandlersAreInternalErrors) {
    server_->registerResource(
        MCPResourceDefinition("a://tool-error", "", "", ""),
        [](const std::string&) -> std::string { throw MCPToolError("No saved GIF with path: x"); });
    server_->registerResource(MCPResourceDefinition("a://other", "", "", ""),
                              [](const std::string&) -> std::string { throw std::runtime_error("boom"); });
    EXPECT_EQ(
        reply(R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"a://tool-error"}})"),
        R"({"error":{"code":-32603,"message":"Resource read error: No saved GIF with path: x"},"id":1,"jsonrpc":"2.0"})");
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"a://other"}})"),
              R"({"error":{"code":-32603,"message":"Resource read error: boom"},"id":1,"jsonrpc":"2.0"})");
}

// Echo is registered a second time after "second" was added, yet must keep its first place in the
// list with the new description and handler.
TEST_F(ServerFixture, RegisteringAgainReplacesInPlaceAndHandlersMayUseTheRegistry) {
    server_->registerTool(MCPToolDefinition("second", "2", JSONValue()),
                          [](const JSONValue&) { return JSONValue(2); });
    server_->registerTool(MCPToolDefinition("echo", "replaced", JSONValue()), [this](const JSONValue&) {
        // Neither lock is held while a handler runs.
        server_->registerTool(MCPToolDefinition("third", "3", JSONValue()),
                              [](const JSONValue&) { return JSONValue(3); });
        // Counts echo, second and the third tool added just above, hence the text "3" in the
        // reply. If the registry lock were held during the call, this read and the registration
        // before it could block.
        return JSONValue(static_cast<std::int64_t>(server_->toolDefinitions().size()));
    });
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})"),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"3","type":"text"}]}})");
    std::vector<std::string> names;
    for (const auto& definition : server_->toolDefinitions())
        names.push_back(definition.name + ":" + definition.description);
    EXPECT_EQ(names, (std::vector<std::string>{"echo:replaced", "second:2", "third:3"}));
}

// The last request has no newline after it, so this also checks that the end of input completes a
// line. The garbage line gets an error reply and does not stop the loop.
TEST_F(ServerFixture, RunServesLinesInOrderUntilInputEnds) {
    test::writeFile(dir_ / "in",
                    "garbage\n"
                    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"first"}})"
                    "\n"
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"second"}})");
    // Reopens after the input was written and before the tools are registered, because the new
    // server starts with just the fixture's own tool and resources.
    openServer();
    std::string seenBySecond;
    server_->registerTool(MCPToolDefinition("first", "", JSONValue()),
                          [](const JSONValue&) { return JSONValue(1); });
    server_->registerTool(MCPToolDefinition("second", "", JSONValue()), [&](const JSONValue&) {
        seenBySecond = test::readFileText(dir_ / "out"); // the first reply is already on the wire
        return JSONValue(2);
    });
    server_->run();
    // Kept whole because the wording after the fixed prefix comes from the parser. The test checks
    // the prefix and then reuses the actual line in the comparisons below.
    const std::string parseError = test::splitLines(test::readFileText(dir_ / "out")).at(0);
    EXPECT_EQ(parseError.rfind(R"({"error":{"code":-32700,"message":"JSON parse error: )", 0), 0u)
        << parseError;
    // Nothing could be read from the line, so the reply leaves the id member out instead of
    // sending null.
    EXPECT_EQ(parseError.find("\"id\""), std::string::npos);
    const std::string first = R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"1","type":"text"}]}})";
    // Exactly two lines were in the file when the second tool ran, which shows that replies are
    // written one by one and not gathered until the loop ends.
    EXPECT_EQ(seenBySecond, parseError + "\n" + first + "\n");
    EXPECT_EQ(test::readFileText(dir_ / "out"),
              seenBySecond + R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"2","type":"text"}]}})"
                             "\n");
    EXPECT_EQ(test::readFileText(dir_ / "err"),
              "[Movlark MCP] Server starting (movlark v1.0.0)\n[Movlark MCP] EOF on stdin, shutting down\n");
}

// Requests of absurdly many values are refused part way, under their id when it came first; a
// large but sane request (a script of megabytes inline, thousands of values) is served; and the
// server answers the line after each (not a ping: the reader answers those at once, out of turn).
TEST_F(ServerFixture, RequestsOfTooManyValuesAreRefusedAndTheNextIsServed) {
    std::string tiny;
    // The <= gives one element more than the limit, so the elements alone exceed it, without
    // relying on how the enclosing containers are counted.
    for (std::size_t i = 0; i <= MCPTransport::kMaximumRequestValues; ++i)
        tiny += i == 0 ? "{}" : ",{}";
    std::string sane;
    for (int i = 0; i < 20'000; ++i)
        sane += i == 0 ? "1" : ",1";
    // Six MiB in a single string add just one value, which separates the limit on values from the
    // size of the line.
    const std::string scriptLine(6 * 1024 * 1024, 'x');
    // Begins with its own brace. Rows that need the id first drop that brace with substr(1) and
    // put their own opening, such as {"id":7, in front.
    const std::string call = R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo","arguments":)";
    struct Row {
        std::string name, line;
        std::string reply; // its beginning
        std::string id;    // its "id" member; "" for none
    };
    const std::string refused = R"({"error":{"code":-32600,"message":"Invalid Request: more than 100000 JSON values)";
    // The position of the id decides the refusals: in "id before" it was read before the limit was
    // reached and is returned, while in "id after" it stands behind the excess values and the
    // reply has none.
    const std::vector<Row> rows = {
        {"a bare array", "[" + tiny + "]", refused, ""},
        {"id before", R"({"id":7,)" + call.substr(1) + R"({"list":[)" + tiny + "]}}}", refused, R"("id":7)"},
        {"id after", call + R"({"list":[)" + tiny + R"(]}},"id":8})", refused, ""},
        {"many sane values", R"({"id":9,)" + call.substr(1) + R"({"list":[)" + sane + "]}}}",
         R"({"id":9,"jsonrpc":"2.0","result")", R"("id":9)"},
        {"a long script", R"({"id":10,)" + call.substr(1) + R"({"script":"# inline\n)" + scriptLine + R"("}}})",
         R"({"id":10,"jsonrpc":"2.0","result")", R"("id":10)"},
    };
    // Each row contributes two lines, the case itself and a tools/list under the id "next", so the
    // replies to row i are found at 2 * i and 2 * i + 1.
    std::string input;
    for (const Row& row : rows)
        input += row.line + "\n" + R"({"jsonrpc":"2.0","id":"next","method":"tools/list"})" + "\n";
    test::writeFile(dir_ / "in", input);
    openServer();
    server_->run();
    const std::vector<std::string> replies = test::splitLines(test::readFileText(dir_ / "out"));
    // Fatal on a mismatch, since the loop below indexes the replies by this pairing.
    ASSERT_EQ(replies.size(), 2 * rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Echo sends the script back, so a reply can be megabytes long. The head is enough for the
        // checks and keeps a failure message readable.
        const std::string head = replies[2 * i].substr(0, 300);
        EXPECT_EQ(head.substr(0, rows[i].reply.size()), rows[i].reply) << head;
        // Where an id is expected, the search includes the comma after it, so "id":7 can't be
        // satisfied by a longer number such as 70.
        if (rows[i].id.empty())
            EXPECT_EQ(head.find(R"("id")"), std::string::npos) << head;
        else
            EXPECT_NE(head.find(rows[i].id + ","), std::string::npos) << head;
        EXPECT_EQ(replies[2 * i + 1].rfind(R"({"id":"next","jsonrpc":"2.0","result":{"tools":)", 0), 0u)
            << replies[2 * i + 1].substr(0, 300);
    }
    ASSERT_TRUE(lastArguments_);
    // The long script is the last row to reach echo, so its arguments are what remains; a later
    // row calling echo would break this. The \n inside the raw string was a JSON escape and
    // arrives as a real newline.
    EXPECT_EQ(lastArguments_->find("script")->stringValue(), "# inline\n" + scriptLine);
}

// Peak resident memory of this process so far, in bytes.
std::size_t peakResidentBytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kibibytes. It is a high-water mark that doesn't fall, so
    // subtracting an earlier reading can't wrap below zero.
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Sends one 320 MiB line followed by a normal ping. Writing, serving and reading happen on three
// threads because a pipe holds little: writing it all before run() would block for good.
TEST(MCPServerRun, AnOverlongLineIsRefusedWithoutBeingHeldWhole) {
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr std::size_t kLineLength = 320 * kMiB; // far past the 64 MiB limit
    int input[2], output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    UniqueFd inRead(input[0]), inWrite(input[1]), outRead(output[0]), outWrite(output[1]);
    UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    MCPServer server(std::make_unique<MCPTransport>(inRead.get(), outWrite.get(), devNull.get()), "movlark",
                     "1.0.0");
    const std::size_t peakBefore = peakResidentBytes();

    // The writer holds one 64 KiB piece, never the line.
    std::thread writer([&] {
        // A write to a pipe may take only part of the bytes, so the rest is retried until nothing
        // is left. False means the write failed and the writer should stop.
        auto put = [&](std::string_view bytes) {
            while (!bytes.empty()) {
                ssize_t done = ::write(inWrite.get(), bytes.data(), bytes.size());
                if (done <= 0) return false;
                bytes.remove_prefix(static_cast<std::size_t>(done));
            }
            return true;
        };
        const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
        const std::string piece(64 * 1024, 'x');
        if (!put(head)) return;
        // The count starts with the head, and 5120 pieces of 64 KiB carry it past the target
        // length.
        for (std::size_t sent = head.size(); sent < kLineLength; sent += piece.size())
            if (!put(piece)) return;
        // Closes the string and both objects, so the line is well-formed JSON and its length is
        // the reason for refusal. The ping after it shows that the server finds the next line
        // start again.
        put("\"}}\n"
            R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
            "\n");
        // Closing the write end is the end of input that lets run() return.
        inWrite.reset();
    });
    std::string replies;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t got; (got = ::read(outRead.get(), chunk, sizeof chunk)) > 0;)
            replies.append(chunk, static_cast<std::size_t>(got));
    });
    server.run();
    writer.join();
    // The reader's loop ends when the last write end is closed, so this must come after run(),
    // which still needs the descriptor, and before the join, which would otherwise wait forever.
    outWrite.reset();
    reader.join();

    std::vector<std::string> lines = test::splitLines(replies);
    ASSERT_EQ(lines.size(), 2u) << replies;
    EXPECT_EQ(lines[0].rfind(R"({"error":{"code":-32700,"message":"JSON parse error: )", 0), 0u) << lines[0];
    // The line did begin with id 1, but a line refused for its length is answered without an id.
    EXPECT_EQ(lines[0].find("\"id\""), std::string::npos);
    EXPECT_EQ(lines[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
    // The bound lies between the 64 MiB limit and the 320 MiB line: it leaves room for buffers to
    // grow, yet holding the whole line would exceed it.
    EXPECT_LT(peakResidentBytes() - peakBefore, 256 * kMiB);
}

// A server running its loop on pipes, driven line by line while it runs.
class PipedServer {
public:
    PipedServer() {
        // Index 0 of a pipe is the read end and 1 the write end. The server gets the read end of
        // the input and the write end of the output; the test works with the other two. Failure
        // throws because gtest's fatal assertions can't be used in a constructor.
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        inRead_ = UniqueFd(input[0]);
        inWrite_ = UniqueFd(input[1]);
        outRead_ = UniqueFd(output[0]);
        outWrite_ = UniqueFd(output[1]);
        devNull_ = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        server_ = std::make_unique<MCPServer>(
            std::make_unique<MCPTransport>(inRead_.get(), outWrite_.get(), devNull_.get()), "movlark",
            "1.0.0");
    }
    // Input is closed first so that run() can finish and the join returns. The join is needed even
    // when a test leaves early, since destroying a joinable std::thread terminates the process;
    // the check covers a loop that was not started or was already joined.
    ~PipedServer() {
        inWrite_.reset();
        if (loop_.joinable()) loop_.join();
    }

    MCPServer& server() { return *server_; }
    void start() {
        loop_ = std::thread([this] { server_->run(); });
    }
    // A failed assertion here returns from send() alone, and the test goes on. The single write
    // relies on lines being short enough for the pipe to take whole.
    void send(const std::string& line) {
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(inWrite_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The next reply line; "" when none comes within the time.
    std::string nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // A fixed deadline, so repeated waits for pieces of one line share a single timeout
        // instead of each getting a new one.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // One read may bring several replies. The first is handed out, and the rest stays in
            // the buffer for later calls, which then need no read.
            if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd ready{outRead_.get(), POLLIN, 0};
            // Covers both a timeout and an interrupted wait: the loop computes the time left again
            // and gives up once it is used up.
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(outRead_.get(), chunk, sizeof chunk);
            if (got <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void endInput() { inWrite_.reset(); }
    void join() {
        if (loop_.joinable()) loop_.join();
    }

private:
    // The server uses these descriptors by number, so they are declared before it and outlive it.
    UniqueFd inRead_, inWrite_, outRead_, outWrite_, devNull_;
    std::unique_ptr<MCPServer> server_;
    std::thread loop_;
    std::string buffer_;
};

std::string toolCallLine(int id, const std::string& name) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           name + R"("}})";
}

std::string cancelLine(int id) {
    return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
           std::to_string(id) + R"(,"reason":"test"}})";
}

// A tool that runs until its task is cancelled reports how it ended; pings are answered while it
// runs, a cancelled call (running or still queued) gets no reply, and other requests keep their
// order behind the running one.
TEST(MCPServerRun, PingsAreAnsweredAndCancellationStopsTheRunningTool) {
    PipedServer piped;
    // Atomic because the handler changes them on a different thread from the one where the test
    // reads them.
    std::atomic<int> started = 0, cancelled = 0;
    piped.server().registerTool(MCPToolDefinition("forever", "", JSONValue()), [&](const JSONValue&) {
        ++started;
        const std::stop_token token = CurrentTask::token();
        while (!token.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counted before checkCancelled(), so the count is made however that call leaves the
        // handler.
        ++cancelled;
        CurrentTask::checkCancelled();
        return JSONValue(0);
    });
    piped.server().registerTool(MCPToolDefinition("quick", "", JSONValue()),
                                [](const JSONValue&) { return JSONValue(7); });
    piped.start();

    piped.send(toolCallLine(1, "forever"));
    piped.send(toolCallLine(2, "quick")); // waits its turn behind 1
    piped.send(toolCallLine(3, "forever"));
    piped.send(R"({"jsonrpc":"2.0","id":"p1","method":"ping"})");
    // First line out although three calls were sent before the ping: the first of them cannot
    // finish by itself.
    EXPECT_EQ(piped.nextLine(), R"({"id":"p1","jsonrpc":"2.0","result":{}})");
    // The ping's answer doesn't prove that the tool has begun, since pings are answered out of
    // turn. This waits up to 1000 times 10 ms, about ten seconds, before the assertion.
    for (int waited = 0; started == 0 && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(started, 1);

    // Cancelled before call 1 on purpose. Stopping 1 first would let 2 run and finish, and 3 might
    // then start before its own cancellation was read.
    piped.send(cancelLine(3)); // still queued: dropped before it starts
    piped.send(cancelLine(1)); // running: stopped
    // The next line belongs to call 2, so the stopped call 1 wrote nothing ahead of it.
    EXPECT_EQ(piped.nextLine(),
              R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"7","type":"text"}]}})");
    piped.send(R"({"jsonrpc":"2.0","id":"p2","method":"ping"})");
    EXPECT_EQ(piped.nextLine(), R"({"id":"p2","jsonrpc":"2.0","result":{}})");
    // Still one: call 3 was dropped from the queue without its handler being entered.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(cancelled, 1);

    // A cancellation naming nothing that runs or waits changes nothing.
    piped.send(cancelLine(99));
    piped.send(toolCallLine(4, "quick"));
    EXPECT_EQ(piped.nextLine(),
              R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"7","type":"text"}]}})");
    piped.endInput();
    piped.join();
    // The object still holds the write end, so silence shows up as a timeout and not as end of
    // file; hence the short wait after the loop has been joined.
    EXPECT_EQ(piped.nextLine(std::chrono::milliseconds(100)), "");
}

} // namespace
} // namespace movlark
