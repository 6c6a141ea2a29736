/*
 * Serves canned HTTP answers on the loopback interface and keeps what clients sent. The
 * constructor opens the listener and starts serve(), which accepts connections and gives each a
 * thread running handle(); that parses one request, records it, wakes waitForRequests() and
 * answers. mutex_ guards the recorded requests and the canned answer, openMutex_ the list of live
 * sockets. Shutdown goes in order: stop the accepting thread, cut the open sockets, join their
 * threads, close the remaining descriptors.
 */
#include "support/LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace movlark::test {
namespace {

// A client that stalls mid-request cannot hold the server (or the test) longer than this.
constexpr int kReadTimeoutMs = 5000;

std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Appends whatever has arrived, which may be part of a header or run into the body. False covers a
// timeout, an error and a closed peer alike; the time limit starts afresh on each call.
bool readMore(int connection, std::string& buffer) {
    pollfd ready{connection, POLLIN, 0};
    if (::poll(&ready, 1, kReadTimeoutMs) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void sendAll(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; a SIGPIPE would by default
        // end the whole test process. send() may take only part of the bytes, hence the loop.
        ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Also drops a trailing carriage return; text that is all blanks becomes empty.
std::string trim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    std::size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() reads back below.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error(std::string("bind/listen: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    int pipeEnds[2];
    // serve() polls the read end beside the listener, so one byte written by the destructor ends a
    // poll that has no timeout.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // Started last: serve() uses the listener and the pipe without a lock, and the other members
    // are already constructed by the time this body runs.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (wakeWrite_ >= 0) {
        char stop = 1;
        (void)!::write(wakeWrite_, &stop, 1);
    }
    // Once this thread is gone nothing adds to connections_ or open_, so the steps below see every
    // connection.
    if (thread_.joinable()) thread_.join();
    {
        // A connection still waiting for its request ends now rather than at its read timeout.
        std::lock_guard lock(openMutex_);
        // Shut down, not closed: the connection's own thread closes the descriptor. A handler
        // sleeping out its response delay is not cut short, so the join below can take that long.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    joinConnections(true);
    for (int fd : {listener_, wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

std::string LoopbackHttpServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::respond(int status, std::string body,
                                 std::vector<std::pair<std::string, std::string>> headers) {
    // Status, body and headers change under one lock, so a request never gets a mix of two
    // answers. Headers from an earlier call are replaced, not kept.
    std::lock_guard lock(mutex_);
    status_ = status;
    responseBody_ = std::move(body);
    responseHeaders_ = std::move(headers);
}

void LoopbackHttpServer::delayResponses(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    responseDelay_ = delay;
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> LoopbackHttpServer::waitForRequests(std::size_t count,
                                                                 std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate also covers requests that came before the call. When the limit passes, the
    // result may hold fewer than `count`.
    arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
}

void LoopbackHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so a stop wins over a connection that is still pending.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        // Finished threads are collected when the next client arrives; those left over wait for
        // the destructor.
        joinConnections(false);
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        {
            // Listed before its thread starts, so that thread's erase finds the entry and the
            // destructor cannot miss the socket.
            std::lock_guard lock(openMutex_);
            open_.push_back(connection);
        }
        // Shared with the thread because the Connection moves when the vector grows.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, connection, finished] {
                                    handle(connection);
                                    {
                                        // Erased and closed under the same lock: otherwise the
                                        // destructor could shut down a descriptor number already
                                        // reused for something else.
                                        std::lock_guard lock(openMutex_);
                                        std::erase(open_, connection);
                                        ::close(connection);
                                    }
                                    finished->store(true);
                                }),
                                finished});
    }
}

void LoopbackHttpServer::joinConnections(bool all) {
    // Joined before it is erased, since destroying a joinable std::thread terminates the program.
    // Without `all`, running threads are skipped and not waited for.
    std::erase_if(connections_, [all](Connection& connection) {
        if (!all && !connection.finished->load()) return false;
        connection.thread.join();
        return true;
    });
}

void LoopbackHttpServer::handle(int connection) {
    std::string buffer;
    std::size_t headerEnd;
    // The blank line may arrive split over several reads, so the whole buffer is searched again
    // after each. A client that leaves before it is neither recorded nor answered.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(connection, buffer)) return;

    RecordedRequest request;
    std::size_t lineEnd = buffer.find("\r\n");
    const std::string requestLine = buffer.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    // "POST /event HTTP/1.1" has its spaces at 4 and 11, so the target is the 6 characters from 5.
    // With no space at all, npos + 1 wraps to 0 and this search fails too.
    const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);

    std::size_t position = lineEnd + 2;
    while (position < headerEnd) {
        // Found for each line, as the last header's line break is the one at headerEnd.
        std::size_t end = buffer.find("\r\n", position);
        const std::string line = buffer.substr(position, end - position);
        position = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Split at the first colon, so "Host: localhost:8080" keeps its port in the value.
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    std::size_t contentLength = 0;
    if (auto length = request.header("Content-Length")) contentLength = std::stoul(*length);
    // What stays is the part of the body that came along with the headers.
    buffer.erase(0, headerEnd + 4);
    // A body cut short is still recorded, with the bytes that did arrive.
    while (buffer.size() < contentLength)
        if (!readMore(connection, buffer)) break;
    request.body = buffer.substr(0, contentLength);

    // Recorded before the answer goes out: once a client has its answer, the test sees the request.
    std::string answer;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        // Copied so that the sleep below happens without the lock, leaving other connections and
        // the test free to go on.
        delay = responseDelay_;
        requests_.push_back(std::move(request));
        answer = "HTTP/1.1 " + std::to_string(status_) + " " + reasonPhrase(status_) + "\r\n";
        bool typed = false;
        for (const auto& [name, value] : responseHeaders_) {
            answer += name + ": " + value + "\r\n";
            typed = typed || ::strcasecmp(name.c_str(), "Content-Type") == 0;
        }
        if (!typed) answer += "Content-Type: application/json\r\n";
        answer += "Content-Length: " + std::to_string(responseBody_.size()) +
                  "\r\nConnection: close\r\n\r\n" + responseBody_;
    }
    // Waiters wake before the delay, so a test can see a request whose answer is still held back.
    arrived_.notify_all();
    std::this_thread::sleep_for(delay);
    sendAll(connection, answer);
}

} // namespace movlark::test
