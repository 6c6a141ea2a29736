/*
 * Drives MCPTransport over plain files and pipes, checking how it cuts input into requests, parse
 * errors and end of input, and what it writes for replies and log text. The fixture tests put
 * their whole input into a file, read outcomes until end of input, then read the output and error
 * files back by path. The last two tests use pipes instead, because they need a peer that closes
 * its end or data that arrives in pieces. The transport gets bare descriptor numbers, so the
 * UniqueFd objects behind them have to stay alive as long as it is in use.
 */
#include "MCP/Transport/MCPTransport.hpp"
#include "MCPTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A transport whose standard input is a file holding `input` and whose output and error go to
// files the test reads back.
class TransportFixture : public ::testing::Test {
protected:
    // Both files are opened once per test and stay open across repeated transportReading() calls,
    // so what several transports write adds up in them.
    void SetUp() override {
        dir_ = test::makeTempDir("transport");
        out_ = UniqueFd(::open((dir_ / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        err_ = UniqueFd(::open((dir_ / "err").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }

    // Makes a new transport over fresh input but the same output and error files. The returned
    // reference ends with the next call, which replaces transport_.
    MCPTransport& transportReading(const std::string& input) {
        test::writeFile(dir_ / "in", input);
        in_ = UniqueFd(::open((dir_ / "in").c_str(), O_RDONLY | O_CLOEXEC));
        transport_ = std::make_unique<MCPTransport>(in_.get(), out_.get(), err_.get());
        return *transport_;
    }

    // Every outcome until end of input, each rendered as a short text.
    std::vector<std::string> readAll(const std::string& input) {
        MCPTransport& transport = transportReading(input);
        std::vector<std::string> outcomes;
        // The bound turns a transport that never reports end of input into a test failure instead
        // of a hang; the inputs here give five outcomes at most.
        for (int guard = 0; guard < 100; ++guard) {
            MCPTransport::ReadOutcome outcome = transport.readNextRequest();
            if (std::holds_alternative<MCPTransport::EndOfInput>(outcome)) return outcomes;
            if (auto* error = std::get_if<MCPError>(&outcome))
                outcomes.push_back("error " + error->message);
            else
                outcomes.push_back("request " + std::get<MCPRequest>(outcome).encode());
        }
        ADD_FAILURE() << "no end of input";
        return outcomes;
    }

    // Opens the file anew by path, so the read does not move the offset of out_, which the
    // transport writes through.
    std::string output() const { return test::readFileText(dir_ / "out"); }
    std::string errors() const { return test::readFileText(dir_ / "err"); }

    std::filesystem::path dir_;
    UniqueFd in_, out_, err_;
    // Declared after the descriptors, so it is destroyed before them and does not outlive the
    // numbers it was given.
    std::unique_ptr<MCPTransport> transport_;
};

TEST_F(TransportFixture, FramesOneRequestPerLine) {
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // encode() puts the members in alphabetical order, so "id" comes first here although the input
    // line starts with "jsonrpc".
    const std::string pingRequest = R"(request {"id":1,"jsonrpc":"2.0","method":"ping"})";
    struct Row {
        const char* name;
        std::string input;
        std::vector<std::string> outcomes;
    } rows[] = {
        {"LF", ping + "\n" + ping + "\n", {pingRequest, pingRequest}},
        {"CR LF", ping + "\r\n" + ping + "\r\n", {pingRequest, pingRequest}},
        {"blank and white-space lines", "\n   \t \n\r\n" + ping + "\n \n", {pingRequest}},
        {"spaces around a request", "   " + ping + "\t  \n", {pingRequest}},
        {"Unicode spaces around a request", "\xC2\xA0\xE2\x80\x83" + ping + "\xE3\x80\x80\n", {pingRequest}},
        {"last line without line feed", ping + "\n" + ping, {pingRequest, pingRequest}},
        {"nothing at all", "", {}},
        {"only blank lines", "\n\n  \n", {}},
        {"ill-formed UTF-8 inside a string arrives as U+FFFD",
         "{\"jsonrpc\":\"2.0\",\"id\":\"a\xFF\",\"method\":\"ping\"}\n",
         {"request {\"id\":\"a\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"method\":\"ping\"}"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty outcome list means the transport went straight to end of input: blank lines are
        // skipped, not reported as errors.
        EXPECT_EQ(readAll(row.input), row.outcomes);
    }
    // Checked after the last row, so this covers the whole table: reading alone neither answers
    // nor logs, not even for blank or ill-formed lines.
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), "");
}

TEST_F(TransportFixture, LinesThatAreNotRequestsGiveParseErrorsAndReadingGoesOn) {
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Four bad lines and a good one: plain text, a stray 0xFF between two members, a batch array,
    // and an object without a method. Outside a string the ill-formed byte makes the line
    // unparsable, while inside one it turns into U+FFFD, as the table above shows.
    std::vector<std::string> outcomes = readAll("not json\n"
                                                "{\"jsonrpc\":\"2.0\",\xFF\"method\":\"ping\"}\n" +
                                                std::string(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])") +
                                                "\n" + R"({"jsonrpc":"2.0","id":4})" + "\n" + ping + "\n");
    ASSERT_EQ(outcomes.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(outcomes[i]);
        // rfind() with position 0 can match only at the start, so a result of 0 means the text has
        // this prefix. The size check after it demands some detail behind the prefix.
        EXPECT_EQ(outcomes[i].rfind("error JSON parse error: ", 0), 0u);
        EXPECT_GT(outcomes[i].size(), std::string("error JSON parse error: ").size());
    }
    EXPECT_EQ(outcomes[4], R"(request {"id":1,"jsonrpc":"2.0","method":"ping"})");
}

TEST_F(TransportFixture, TextAfterANulByteMakesTheLineAParseError) {
    // The JSON parser underneath takes NUL for the end of its input; the second request must
    // not vanish behind an answered first one.
    const std::string first = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string second = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    const std::string third = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    // The NUL stands once between two requests and once at the end of a line. Three lines must
    // give three outcomes: the first is one error, not two requests, and the third shows that
    // reading picks up again at the next line feed.
    std::vector<std::string> outcomes =
        readAll(first + '\0' + second + "\n" + first + std::string(1, '\0') + "\n" + third + "\n");
    ASSERT_EQ(outcomes.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].rfind("error JSON parse error: ", 0), 0u) << outcomes[i];
    }
    EXPECT_EQ(outcomes[2], R"(request {"id":3,"jsonrpc":"2.0","method":"ping"})");
}

TEST_F(TransportFixture, ParseFailuresCarryCodeMinus32700AndNoData) {
    MCPTransport& transport = transportReading("{oops}\n");
    MCPTransport::ReadOutcome outcome = transport.readNextRequest();
    // Has to be fatal, since std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<MCPError>(outcome));
    EXPECT_EQ(std::get<MCPError>(outcome).code, -32700);
    EXPECT_FALSE(std::get<MCPError>(outcome).data);
}

TEST_F(TransportFixture, WritesEachReplyAsOneLineAndLogsToStandardError) {
    MCPTransport& transport = transportReading("");
    transport.sendResult(RequestID(std::int64_t{1}), JSONValue::object({{"path", "/a/b"}, {"text", "x\ny"}}));
    transport.sendError(std::nullopt, MCPError(-32700, "JSON parse error: bad"));
    // NaN has no JSON form, so this reply must leave no partial line on the output and show up as
    // a log line instead.
    transport.sendResponse(
        MCPResponse(RequestID(std::string("n")), JSONValue(std::nan("")))); // cannot be written
    transport.log("Client initialized");
    // The line feed inside "text" is written as the escape \n, which keeps the reply on one line,
    // and slashes are escaped too. An error sent with std::nullopt has no "id" member at all.
    EXPECT_EQ(output(),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"path\":\"\\/a\\/b\",\"text\":\"x\\ny\"}}\n"
              "{\"error\":{\"code\":-32700,\"message\":\"JSON parse error: bad\"},\"jsonrpc\":\"2.0\"}\n");
    std::vector<std::string> lines = test::splitLines(errors());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[Movlark MCP] Failed to encode response: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[Movlark MCP] Client initialized");
    // Failing to encode a reply says nothing about the host, so it must not count as a lost
    // connection.
    EXPECT_FALSE(transport.hostGone());
}

TEST(MCPTransport, AHostThatClosedOurOutputCountsAsGone) {
    int input[2], output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    UniqueFd inRead(input[0]), inWrite(input[1]), outRead(output[0]), outWrite(output[1]);
    UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    MCPTransport transport(inRead.get(), outWrite.get(), devNull.get());
    outRead.reset(); // the host stops reading: writes now fail with EPIPE instead of killing us
    transport.sendResult(RequestID(std::int64_t{1}), JSONValue(JSONValue::Object{}));
    EXPECT_TRUE(transport.hostGone());
    // Input is still open and even holds a request, but nobody hears replies any more.
    const char line[] = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n";
    ASSERT_EQ(::write(inWrite.get(), line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    // The pipe holds a complete line, yet the outcome is end of input, so a loop that reads until
    // then stops after a failed write.
    EXPECT_TRUE(std::holds_alternative<MCPTransport::EndOfInput>(transport.readNextRequest()));
}

TEST(MCPTransport, ReadsALongLineArrivingInPieces) {
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    UniqueFd inRead(input[0]), inWrite(input[1]);
    UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    MCPTransport transport(inRead.get(), devNull.get(), devNull.get());
    // Far more than a Linux pipe holds by default (65536 bytes), so the writing needs its own
    // thread: done here, it would block before the first read.
    std::string text(300000, 'x');
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"m","params":")" + text + "\"}\n";
    std::thread writer([&] {
        // The line is 300050 bytes long: 73 full pieces of 4096 and a last one of 1042.
        for (std::size_t at = 0; at < line.size(); at += 4096) {
            std::string_view piece = std::string_view(line).substr(at, 4096);
            // A write to a pipe may take fewer bytes than offered, so the rest is offered again.
            while (!piece.empty()) {
                ssize_t put = ::write(inWrite.get(), piece.data(), piece.size());
                if (put <= 0) return;
                piece.remove_prefix(static_cast<std::size_t>(put));
            }
        }
        // A pipe reports end of input once its last write end is closed; the final check below
        // depends on this.
        inWrite.reset();
    });
    MCPTransport::ReadOutcome outcome = transport.readNextRequest();
    // Joined before the first ASSERT, because that returns on failure and destroying a joinable
    // thread ends the program.
    writer.join();
    ASSERT_TRUE(std::holds_alternative<MCPRequest>(outcome));
    EXPECT_EQ(std::get<MCPRequest>(outcome).params, JSONValue(text));
    EXPECT_TRUE(std::holds_alternative<MCPTransport::EndOfInput>(transport.readNextRequest()));
}

} // namespace
} // namespace movlark
