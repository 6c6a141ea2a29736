#include "App/SingleInstance.hpp"

#include "Foundation/SystemText.hpp"
#include "Platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace movlark {

namespace {

// How long one client may take, from its connection, to send its whole frame before the instance
// drops it: a local program sends its few kilobytes at once.
constexpr int kClientTimeoutMs = 1000;

[[noreturn]] void fail(const std::string& what, int error) {
    throw SingleInstanceError(what + ": " + std::strerror(error));
}

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) fail("socket path too long: " + text, ENAMETOOLONG);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void setTimeouts(int fd, int milliseconds) {
    timeval limit {};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool peerIsUs(int fd) {
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

// A connection to the socket, or an empty one with errno set.
UniqueFd connectTo(const std::filesystem::path& path) {
    const sockaddr_un address = addressOf(path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        if (errno != EINTR) break;
    }
    const int error = errno;
    fd.reset();
    errno = error;
    return fd;
}

// The lock that serialises claiming; held for a few milliseconds by whoever claims.
UniqueFd lockFolder(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / SingleInstance::kLockName;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) fail("cannot open " + path.string(), errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) fail("cannot lock " + path.string(), errno);
        if (std::chrono::steady_clock::now() > deadline) fail("cannot lock " + path.string(), ETIMEDOUT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

// Reads exactly `size` bytes; the number read before the end or an error otherwise.
std::size_t readAll(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::recv(fd, bytes + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += std::size_t(got);
    }
    return done;
}

std::optional<InstanceMessage> parseMessage(const std::string& text) {
    try {
        const nlohmann::json value = nlohmann::json::parse(text);
        if (!value.is_object()) return std::nullopt;
        auto cwd = value.find("cwd");
        auto args = value.find("args");
        if (cwd == value.end() || !cwd->is_string() || args == value.end() || !args->is_array())
            return std::nullopt;
        InstanceMessage message;
        message.cwd = cwd->get<std::string>();
        for (const auto& arg : *args) {
            if (!arg.is_string()) return std::nullopt;
            message.args.push_back(arg.get<std::string>());
        }
        // Every text becomes a path or a link, which the system would end at a NUL: a message
        // holding one names files its sender did not.
        if (holdsNul(message.cwd) || std::any_of(message.args.begin(), message.args.end(),
                                                 [](const std::string& arg) { return holdsNul(arg); }))
            return std::nullopt;
        return message;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kSocketName;
    UniqueFd lock = lockFolder(folder);

    if (UniqueFd existing = connectTo(path)) {
        if (peerIsUs(existing.get())) return nullptr;
        throw SingleInstanceError("the program listening on " + path.string() + " belongs to another user");
    }
    // Nothing answers: whatever is at the path is a leftover of a program that is gone.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove stale socket " + path.string(), errno);

    const sockaddr_un address = addressOf(path);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) fail("cannot create socket", errno);
    // Only we may connect, whatever the folder's mode is later.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) fail("cannot bind " + path.string(), bindError);
    if (::listen(listener.get(), SOMAXCONN) != 0) fail("cannot listen on " + path.string(), errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) fail("cannot inspect " + path.string(), errno);
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(folder, std::move(listener), st.st_dev, st.st_ino));
}

SingleInstance::SingleInstance(std::filesystem::path folder, UniqueFd listener, dev_t device, ino_t inode)
    : folder_(std::move(folder)), socketPath_(folder_ / kSocketName), listener_(std::move(listener)),
      device_(device), inode_(inode) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) fail("cannot create pipe", errno);
    wake_[0].reset(pipe[0]);
    wake_[1].reset(pipe[1]);
}

void SingleInstance::startAccepting(Handler handler) {
    if (thread_.joinable()) return;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { run(); });
}

SingleInstance::~SingleInstance() {
    const char quit = 'q';
    [[maybe_unused]] const auto wrote = ::write(wake_[1].get(), &quit, 1);
    if (thread_.joinable()) thread_.join();
    try {
        // Under the lock, so a program claiming right now sees either our socket or none.
        UniqueFd lock = lockFolder(folder_);
        struct stat st {};
        if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
            ::unlink(socketPath_.c_str());
        listener_.reset();
    } catch (const SingleInstanceError& e) {
        log::warning(std::string("Movlark: leaving the instance socket in place: ") + e.what());
    }
}

// One client being read: what it sent so far and when it must have sent all of it.
struct SingleInstance::Client {
    UniqueFd fd;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
};

void SingleInstance::run() {
    // Clients are read side by side as their bytes arrive, each within its own deadline, so a
    // client that holds its connection open or sends a byte now and then never delays the next.
    std::vector<Client> clients;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(clients, [&](const Client& client) { return client.deadline <= now; });
        std::vector<pollfd> waits = {{listener_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
        int timeoutMs = -1;
        for (const Client& client : clients) {
            waits.push_back({client.fd.get(), POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count();
            timeoutMs = timeoutMs < 0 ? int(left) : std::min(timeoutMs, int(left));
        }
        if (::poll(waits.data(), waits.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            log::error(std::string("Movlark: instance socket stopped: ") + std::strerror(errno));
            return;
        }
        if (waits[1].revents) return;
        // Read the clients first (their indexes follow the two fixed entries), then accept.
        std::vector<bool> finished(clients.size(), false);
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (waits[i + 2].revents) finished[i] = readFrom(clients[i]);
        for (std::size_t i = clients.size(); i-- > 0;)
            if (finished[i]) clients.erase(clients.begin() + std::ptrdiff_t(i));
        if (waits[0].revents & POLLIN) acceptClients(clients);
    }
}

void SingleInstance::acceptClients(std::vector<Client>& clients) {
    for (;;) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) return; // EAGAIN: none left waiting
        if (!peerIsUs(connection.get())) {
            log::warning("Movlark: refused an instance connection from another user");
            continue;
        }
        // Room for a new client by dropping the oldest: a flood of idle connections ends there.
        if (clients.size() >= kMaxClients) clients.erase(clients.begin());
        clients.push_back({std::move(connection),
                           {},
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs)});
    }
}

bool SingleInstance::readFrom(Client& client) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) return true; // closed (a liveness probe sends nothing) or failed
        client.received.append(chunk, std::size_t(got));
        if (client.received.size() >= 4) break;
    }
    if (client.received.size() < 4) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(client.received.data());
    const std::size_t length =
        (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) | (std::size_t(header[2]) << 8) | header[3];
    if (length > kMaxMessageBytes) {
        log::warning("Movlark: ignored an instance message of " + std::to_string(length) + " bytes");
        return true;
    }
    // The rest of the frame may already be waiting.
    while (client.received.size() < 4 + length) {
        const ssize_t got =
            ::recv(client.fd.get(), chunk, std::min(sizeof chunk, 4 + length - client.received.size()), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) return true;
        client.received.append(chunk, std::size_t(got));
    }
    auto message = parseMessage(client.received.substr(4, length));
    if (!message) {
        log::warning("Movlark: ignored a malformed instance message");
        return true;
    }
    writeAll(client.fd.get(), "ok\n", 3);
    client.fd.reset();
    if (handler_) handler_(std::move(*message));
    return true;
}

void SingleInstance::handOver(const std::filesystem::path& folder, const InstanceMessage& message,
                              double timeoutSeconds) {
    const std::filesystem::path path = folder / kSocketName;
    const std::string text = nlohmann::json{{"cwd", message.cwd}, {"args", message.args}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxMessageBytes)
        throw SingleInstanceError("arguments too long to hand over (" + std::to_string(text.size()) +
                                  " bytes, at most " + std::to_string(kMaxMessageBytes) + ")");
    UniqueFd connection = connectTo(path);
    if (!connection) fail("no running instance at " + path.string(), errno);
    if (!peerIsUs(connection.get()))
        throw SingleInstanceError("the program listening on " + path.string() + " belongs to another user");
    setTimeouts(connection.get(), int(timeoutSeconds * 1000));
    const uint32_t length = uint32_t(text.size());
    const unsigned char header[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                     uint8_t(length)};
    if (!writeAll(connection.get(), header, 4) || !writeAll(connection.get(), text.data(), text.size()))
        fail("cannot send to " + path.string(), errno);
    char answer[3] = {};
    if (readAll(connection.get(), answer, 3) != 3 || std::memcmp(answer, "ok\n", 3) != 0)
        throw SingleInstanceError("the running instance did not confirm the hand-over");
}

bool SingleInstance::isRunning(const std::filesystem::path& folder) {
    UniqueFd connection = connectTo(folder / kSocketName);
    return connection && peerIsUs(connection.get());
}

} // namespace movlark
