/*
 * Exercises the HTTP client against two loopback peers, a server that records and answers requests
 * and a socket that never answers. Blocking sends are judged by the response they return: a status
 * when an answer came, an error or the cancelled flag when none did. Detached sends are judged by
 * what the server recorded and by how long requests stay in flight. The last test drives the
 * recording server itself over raw sockets. Upper time limits sit well above the expected
 * durations, so a slow machine does not fail them.
 */
#include "Platform/HttpClient.hpp"

#include "Foundation/CurrentTask.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A loopback port that accepts connections into its backlog but never reads or answers.
class SilentListener {
public:
    // No accept call is needed: once listen has run, the kernel completes the handshake itself, so
    // a client connects and then waits for an answer.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing leaves the port at 0, which makes bind choose a free one; getsockname then
        // writes the chosen port back into this structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing also drops connections still in the backlog, so the listener must outlive the
    // requests meant to stall on it.
    ~SilentListener() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HttpClient, SendsOnlyTheCallersHeadersAndNeverFollowsARedirect) {
    test::LoopbackHttpServer server;
    // The target is on the same server, so a followed redirect would show up as a second recorded
    // request.
    server.respond(302, "moved", {{"Location", server.baseURL() + "/elsewhere"}});
    HttpRequest request;
    request.url = server.baseURL() + "/feedback";
    request.headers = {{"Content-Type", "application/json"}, {"X-Probe", "1"}};
    request.body = R"({"a":"b"})";

    const HttpResponse response = HttpClient::send(request);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "moved");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "the redirect is not followed";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/feedback");
    EXPECT_EQ(requests[0].body, R"({"a":"b"})");
    std::vector<std::string> names;
    for (const auto& [name, value] : requests[0].headers)
        names.push_back(name);
    // Header order is not under test; sorting lets the names be compared with an alphabetical
    // list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "X-Probe"}))
        << "no User-Agent, Accept or Expect of the library's own";
}

TEST(HttpClient, TimeOutAndCancellationEndAnUnansweredRequest) {
    SilentListener silent;
    HttpRequest request;
    request.method = "GET";
    request.url = silent.url();
    request.timeoutSeconds = 0.5;

    auto started = std::chrono::steady_clock::now();
    HttpResponse timedOut = HttpClient::send(request);
    EXPECT_FALSE(timedOut.status);
    EXPECT_FALSE(timedOut.error.empty());
    EXPECT_FALSE(timedOut.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // Far beyond the 10 s limit checked below, so only the stop request, sent after about 300 ms,
    // can end this call in time.
    request.timeoutSeconds = 60;
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    started = std::chrono::steady_clock::now();
    HttpResponse cancelled;
    {
        // The request itself carries no token; send finds it through the current task, so the
        // scope has to enclose the call.
        CurrentTask::Scope scope(stop.get_token());
        cancelled = HttpClient::send(request);
    }
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.status);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpClient, DetachedRequestsRunSideBySide) {
    // Two requests to a silent port, then one to a live server: the third arrives while the
    // first two still wait, and their own time-out ends them.
    SilentListener silent;
    test::LoopbackHttpServer server;
    for (int i = 0; i < 2; ++i) {
        HttpRequest stalled;
        stalled.url = silent.url();
        // Long enough to outlast the 200 ms wait below, short enough to expire within the 15 s
        // one.
        stalled.timeoutSeconds = 3;
        HttpClient::sendDetached(stalled);
    }
    HttpRequest live;
    live.url = server.baseURL() + "/event";
    HttpClient::sendDetached(live);
    // Run one after another, the live request would arrive after about 3 + 3 = 6 s, still inside
    // this limit; the next check would then fail, with nothing left stalled.
    EXPECT_EQ(server.waitForRequests(1, 10s).size(), 1u);
    EXPECT_FALSE(HttpClient::waitForDetached(200ms)) << "the stalled requests are still in flight";
    EXPECT_TRUE(HttpClient::waitForDetached(15s)) << "a detached request has its time-out too";
}

// The test server itself: a browser opens spare connections and leaves them idle, and a request on
// another connection must not wait behind them. The first connection sends half a request and
// finishes it only once the second has its answer; a server that read one connection at a time
// would still be waiting on the first.
TEST(LoopbackHttpServer, ARequestIsAnsweredWhileAnotherConnectionIsStillSending) {
    test::LoopbackHttpServer server;
    auto connectTo = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(server.port()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
    // SIGPIPE that kills the test process.
    auto sendText = [](int fd, const std::string& text) {
        ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    };
    // Reads until the peer closes, so it relies on the server ending the connection after its
    // answer.
    auto answerOf = [](int fd) {
        std::string answer;
        char chunk[512];
        ssize_t n;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
        return answer;
    };

    const int slow = connectTo();
    // The blank line that ends the headers is held back, leaving the request incomplete.
    sendText(slow, "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const int quick = connectTo();
    sendText(quick, "GET /quick HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(answerOf(quick).starts_with("HTTP/1.1 200 OK\r\n"));
    sendText(slow, "\r\n");
    EXPECT_TRUE(answerOf(slow).starts_with("HTTP/1.1 200 OK\r\n"));
    ::close(quick);
    ::close(slow);

    std::vector<std::string> targets;
    for (const test::RecordedRequest& request : server.requests()) targets.push_back(request.target);
    // Requests are recorded in order of completion, not connection: /slow connected first but is
    // listed last.
    EXPECT_EQ(targets, (std::vector<std::string>{"/quick", "/slow"}));
}

} // namespace
} // namespace movlark
