// The assembled server in process: its tool table, its resources, and the hold it takes on the
// process's standard streams.
#include "MCP/MovlarkMCPServer.hpp"
#include "MCP/ProtocolStreams.hpp"
#include "MCP/Transport/MCPRequest.hpp"
#include "MCP/Transport/MCPTransport.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"
#include "support/MCPToolNames.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A server on /dev/null streams: it is driven through handleRequest().
struct NullStreams {
    // These descriptors must outlive the transports made from them, so the tests declare the
    // streams before the server.
    UniqueFd in{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    UniqueFd out{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    // May be called more than once: each call gives a new transport over the same two descriptors,
    // with replies and log text both going to `out`.
    std::unique_ptr<MCPTransport> transport() {
        return std::make_unique<MCPTransport>(in.get(), out.get(), out.get());
    }
};

// Passes one request straight to the server and returns its result. A missing reply or an error
// reply fails the test without stopping it, and an empty value comes back. The id can be 1 each
// time because the reply is the return value and needs no matching.
JSONValue call(MovlarkMCPServer& server, const std::string& method, JSONValue params) {
    std::optional<MCPResponse> reply = server.handleRequest(MCPRequest("2.0", RequestID(1), method, params));
    EXPECT_TRUE(reply && reply->result) << method;
    return reply && reply->result ? *reply->result : JSONValue();
}

TEST(MovlarkMCPServer, RegistersTheTwentySixToolsAndTheNineResources) {
    NullStreams streams;
    MovlarkMCPServer server("9.9.9-test", nullptr, streams.transport());
    std::vector<std::string> tools = server.registeredToolNames();
    // Sorted because the expected list is; the order of registration is not part of the check.
    std::sort(tools.begin(), tools.end());
    EXPECT_EQ(tools, test::allMCPToolNamesSorted());
    EXPECT_EQ(server.registeredResourceURIs().size(), 9u);

    const JSONValue initialized = call(server, "initialize", JSONValue::object({}));
    EXPECT_EQ(initialized["serverInfo"], JSONValue::object({{"name", "movlark"}, {"version", "1.0.0"}}));
    const JSONValue listed = call(server, "tools/list", JSONValue::object({}));
    EXPECT_EQ(listed["tools"]->arrayPointer()->size(), 26u);

    // The version the host gave is the status tool's, not the server's.
    const JSONValue status =
        call(server, "tools/call",
             JSONValue::object({{"name", "movlark_status"}, {"arguments", JSONValue::object({})}}));
    // The tool's answer is JSON text inside the first content item, so the version is looked for
    // as a substring, with the spacing around the colon that the tool writes.
    const std::string text = *(*status["content"]->arrayPointer())[0]["text"]->stringValue();
    EXPECT_NE(text.find("\"cli_version\" : \"9.9.9-test\""), std::string::npos) << text;
}

TEST(MovlarkMCPServer, ToolsShareOneContextAndItsDriver) {
    NullStreams streams;
    {
        MovlarkMCPServer withoutDriver("1", nullptr, streams.transport());
        const JSONValue reply =
            call(withoutDriver, "tools/call",
                 JSONValue::object({{"name", "record_simulator"}, {"arguments", JSONValue::object({})}}));
        // A tool that fails still gives a result, marked with isError, and not a JSON-RPC error;
        // that is why call() accepts this reply.
        EXPECT_EQ(reply["isError"], JSONValue(true));
        EXPECT_EQ((*reply["content"]->arrayPointer())[0]["text"],
                  JSONValue("Simulator capture is not available in this MCP session."));
    }
    FakeSimulatorDriver::Options options;
    options.screenWidth = 200;
    options.screenHeight = 400;
    MovlarkMCPServer server("1", std::make_shared<FakeSimulatorDriver>(options), streams.transport());
    const JSONValue recorded =
        call(server, "tools/call",
             JSONValue::object(
                 {{"name", "record_simulator"}, {"arguments", JSONValue::object({{"duration", 0.6}})}}));
    // Checks that the member is absent, so a successful result has no isError at all.
    ASSERT_FALSE(recorded["isError"]) << MCPServer::jsonEncode(recorded);
    // The identifier the first call stored is known to the next: completed, so no longer active.
    const std::string text = *(*recorded["content"]->arrayPointer())[0]["text"]->stringValue();
    const std::size_t at = text.find("rec-");
    ASSERT_NE(at, std::string::npos) << text;
    // Twelve characters are "rec-" and eight more, as in rec-0a1b2c3d.
    const std::string id = text.substr(at, 12);
    const JSONValue stopped =
        call(server, "tools/call",
             JSONValue::object(
                 {{"name", "resume_recording"}, {"arguments", JSONValue::object({{"session_id", id}})}}));
    EXPECT_EQ((*stopped["content"]->arrayPointer())[0]["text"],
              JSONValue("No active recording with session ID '" + id + "'"));
}

// In a child process: the streams are taken over, then something prints to standard output and
// a child program inherits descriptors 0 and 1. Only what the transport writes may reach the
// old standard output.
TEST(ProtocolStreams, KeepsStrayOutputAndChildrenOffTheProtocol) {
    // Named from the child's side: it reads `in` and writes `out` and `err`, while the parent
    // holds the opposite ends.
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    // The child uses no test assertions. It reports through its reply text and exit status, and
    // leaves by _exit() so that it runs neither the exit handlers nor the buffer flushes copied
    // from the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // After this the child holds the pipes only as descriptors 0, 1 and 2, which is the state
        // of a program started by a host.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        // An exception must not unwind into the copied test runner, so it becomes exit status 3.
        try {
            ProtocolStreams streams = ProtocolStreams::take();
            std::printf("stray printf\n");
            // Needed because _exit() does not flush stdio buffers, and it also puts this line
            // ahead of what the child program prints.
            std::fflush(stdout);
            // Without the close-on-exec flag the program started below would inherit the protocol
            // descriptors under their new numbers.
            const bool closeOnExec = (::fcntl(streams.input(), F_GETFD) & FD_CLOEXEC) &&
                                     (::fcntl(streams.output(), F_GETFD) & FD_CLOEXEC);
            char byte = 0;
            // A read of 0 bytes is end of file. Descriptor 0 must be at its end already, or this
            // read and the `cat` below would take bytes from the protocol.
            const bool inputIsNull = ::read(0, &byte, 1) == 0;
            // A child that writes to its standard output and reads its standard input.
            const int child = std::system("echo child output; cat");
            char line[64] = {};
            // Read after the child program has finished, so finding the request still here shows
            // that `cat` did not swallow it.
            const ssize_t got = ::read(streams.input(), line, sizeof line - 1);
            // Packs the findings into words, so the parent compares one string; "inherited",
            // "open" or "failed" in it names the check that went wrong.
            std::string reply = std::string("reply ") + (closeOnExec ? "cloexec " : "inherited ") +
                                (inputIsNull ? "null " : "open ") + (child == 0 ? "ok " : "failed ") +
                                std::string(line, got > 0 ? static_cast<std::size_t>(got) : 0);
            [[maybe_unused]] auto written = ::write(streams.output(), reply.data(), reply.size());
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    const std::string request = "request\n";
    ASSERT_EQ(::write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ::close(in[1]);
    // Reads until the last write end is closed, which happens when the child exits. The parent had
    // to close its own copies of out[1] and err[1] first, or this would wait for ever.
    auto readAll = [](int fd) {
        std::string text;
        char chunk[256];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    // Reading one pipe to its end before the other works because the few bytes on the error pipe
    // fit in its buffer; a child that filled it would block and never close this one.
    const std::string protocol = readAll(out[0]);
    const std::string diagnostics = readAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal has to stop the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(protocol, "reply cloexec null ok request\n");
    EXPECT_EQ(diagnostics, "stray printf\nchild output\n");
}

} // namespace
} // namespace movlark
