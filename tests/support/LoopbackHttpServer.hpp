#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace movlark::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target;                                       // path and query as sent, e.g. "/event"
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;

    // The value of the first header called `name` (case-insensitive), or none.
    std::optional<std::string> header(const std::string& name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) that records every request and answers each
// with the status and body set by respond() (default 200, empty). Each connection is served on a
// thread of its own, so a connection a client opens and leaves idle (a browser's spare socket)
// never holds up the next request; one request per connection ("Connection: close"); bodies by
// Content-Length. Stops and joins in its destructor. For checks of what our HTTP clients send;
// never for anything facing a network.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", what MOVLARK_SERVICE_URL takes.
    std::string baseURL() const;

    // The answer for the following requests (with `headers` added, e.g. a "Location"). The body
    // is sent as JSON unless `headers` give a Content-Type of their own.
    void respond(int status, std::string body = {},
                 std::vector<std::pair<std::string, std::string>> headers = {});

    // Holds every following answer back for `delay` after its request arrived (a slow server).
    void delayResponses(std::chrono::milliseconds delay);

    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests have arrived, up to `limit`; returns them.
    std::vector<RecordedRequest>
    waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void serve();
    void handle(int connection);
    // Joins the connection threads that have finished (all of them when `all`).
    void joinConnections(bool all);

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedRequest> requests_;
    int status_ = 200;
    std::string responseBody_;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
    std::chrono::milliseconds responseDelay_{0};
    std::thread thread_;

    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Connection> connections_; // touched by the serving thread only, then the destructor
    std::mutex openMutex_;
    std::vector<int> open_; // sockets still being read, shut down when the server stops
};

} // namespace movlark::test
