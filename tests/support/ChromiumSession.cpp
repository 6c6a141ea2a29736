/*
 * Launches a browser on a port of its own choosing and talks to its DevTools endpoint over a small
 * hand-written HTTP client. The constructor starts the process, then polls the profile folder
 * until the port number appears there and keeps it in port_. get() sends its requests to that
 * port, with one new connection for each call. A port_ still at 0 marks a failed start: the
 * constructor records a test failure and get() answers with an empty string.
 */
#include "ChromiumSession.hpp"

#include "TestEnvironment.hpp"
#include "TestFiles.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>

namespace movlark::test {

namespace {
// True once the headers and Content-Length bytes of body have arrived.
bool complete(const std::string& response) {
    const std::size_t bodyStart = response.find("\r\n\r\n");
    if (bodyStart == std::string::npos) return false;
    std::string headers = response.substr(0, bodyStart);
    // Header names are case-insensitive in HTTP, so the search below runs on a lower-cased copy;
    // the body is left out of it.
    for (char& c : headers)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t field = headers.find("content-length:");
    // Without a length the response never counts as complete, and the caller reads until the
    // connection closes or the receive times out.
    if (field == std::string::npos) return false;
    const std::size_t length = std::stoul(headers.substr(field + 15));
    // The 4 is the blank line "\r\n\r\n". With bodyStart 90 and a length of 20, the response is
    // complete from 114 bytes on.
    return response.size() >= bodyStart + 4 + length;
}
} // namespace

std::string loopbackHTTPGet(int port, const std::string& path) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        // The DevTools server keeps the connection open despite "Connection: close": read up to
        // Content-Length, with a receive time limit so a silent server cannot hang the test.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. A partial send counts as failure, so nothing is read.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            ssize_t got;
            while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
                response.append(chunk, static_cast<std::size_t>(got));
                if (complete(response)) break;
            }
        }
    }
    ::close(fd);
    const std::size_t bodyStart = response.find("\r\n\r\n");
    // Any status but 200 gives the same empty result as a refused connection.
    if (response.rfind("HTTP/1.1 200", 0) != 0 || bodyStart == std::string::npos) return {};
    return response.substr(bodyStart + 4);
}

ChromiumSession::ChromiumSession() {
    std::filesystem::path program = requireProgram("chromium", "chromium");
    profile_ = makeTempDir("chromium-profile");
    // Port 0: Chromium picks a free port and writes it to DevToolsActivePort in the profile.
    const std::filesystem::path log = makeTempDir("chromium-log") / "chromium.log";
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{program.string(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--disable-quic", "--remote-debugging-address=127.0.0.1",
                                 "--remote-debugging-port=0", "--user-data-dir=" + profile_.string(), "about:blank"},
        log);
    const std::filesystem::path portFile = profile_ / "DevToolsActivePort";
    // A loaded machine can take many seconds; a browser that ended will not open the port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < deadline && !process_->ended()) {
        const std::string text = readFileText(portFile);
        // The newline shows that the number is whole: reading "41" while "41873\n" is still being
        // written would give a wrong port.
        if (const std::size_t newline = text.find('\n'); newline != std::string::npos) {
            port_ = std::stoi(text.substr(0, newline));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port_ <= 0)
        ADD_FAILURE() << "chromium did not open its DevTools port" << (process_->ended() ? " (it ended)" : " within 45 s")
                      << " (profile " << profile_ << "); " << logTail(log);
}

ChromiumSession::~ChromiumSession() {
    if (process_) process_->terminate();
}

std::string ChromiumSession::get(const std::string& path) const {
    // Without this check a failed start would lead to a connection attempt on port 0.
    return port_ > 0 ? loopbackHTTPGet(port_, path) : std::string();
}

} // namespace movlark::test
