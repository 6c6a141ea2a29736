#include "App/SingleInstance.hpp"

#include "Foundation/SystemText.hpp"
#include "Platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace movlark {

namespace {

// How long one client may take, from its connection, to send its whole frame before the instance
// drops it: a local program sends its few kilobytes at once.
constexpr int kClientTimeoutMs = 1000;

// Connections taken from the queue between two readings of the clients held: a queue that a
// program connecting in a loop refills as fast as it is taken from never keeps a client that has
// sent its frame from being read.
constexpr int kAcceptsPerTurn = 16;

// Connections the system queues for the instance before connecting waits (a blocking connect) or
// fails with EAGAIN. A queue is served in order: the system's longest (4,096), kept full by a
// program connecting in a loop, kept a later start waiting for most of a second; a short one is
// read through in moments, and the start waiting for room in it is let in as the instance takes
// connections.
constexpr int kListenBacklog = 64;

// How long the listener rests when the process is out of descriptors and holds no client it could
// drop: the queue waits instead of the loop spinning on a listener it cannot take from.
constexpr int kDescriptorRestMs = 100;

// How long the liveness test of claim() waits for room in a full queue: an instance whose queue a
// flood keeps full still answers, and one that does not take connections at all is not stale.
constexpr double kClaimConnectSeconds = 5.0;

// Pauses between the attempts of a hand-over whose connection was dropped unread.
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(100);

// More troubled connections than this within a second is a flood.
constexpr std::size_t kTroublesBeforeFlood = 2;
// A flood is over once no connection has troubled the socket for this long.
constexpr auto kFloodQuiet = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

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

// Both limits at once; zero or less would mean "wait for ever" to the system, so it becomes 1 ms.
void setTimeouts(int fd, std::chrono::milliseconds wait) {
    const long milliseconds = std::max<long>(wait.count(), 1);
    timeval limit {};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

bool peerIsUs(int fd) {
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

// A connection to the socket, or an empty one with errno set. A full queue is waited on until
// `deadline` (EAGAIN after it): the instance takes connections all the time, a flood fills it.
// The connection keeps the time left as its send and receive limits.
UniqueFd connectTo(const std::filesystem::path& path, Clock::time_point deadline) {
    const sockaddr_un address = addressOf(path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    setTimeouts(fd.get(), leftUntil(deadline));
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

// What came back for a hand-over.
enum class Reply {
    confirmed,    // "ok\n": the instance has the message
    closedUnread, // closed before answering: dropped before it was read, so it may be sent again
    failed,       // another answer, a reset after part of one, or none in time
};

Reply readReply(int fd) {
    char answer[3] = {};
    std::size_t done = 0;
    while (done < sizeof answer) {
        const ssize_t got = ::recv(fd, answer + done, sizeof answer - done, 0);
        if (got < 0 && errno == EINTR) continue;
        // A reset is how a close with our bytes still unread arrives.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return done == 0 ? Reply::closedUnread : Reply::failed;
        if (got < 0) return Reply::failed;
        done += std::size_t(got);
    }
    return std::memcmp(answer, "ok\n", 3) == 0 ? Reply::confirmed : Reply::failed;
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kSocketName;
    UniqueFd lock = lockFolder(folder);

    if (UniqueFd existing = connectTo(path, deadlineAfter(kClaimConnectSeconds))) {
        if (peerIsUs(existing.get())) return nullptr;
        throw SingleInstanceError("the program listening on " + path.string() + " belongs to another user");
    }
    // A queue that stayed full has a listener behind it (a flood fills it): the hand-over waits
    // its turn there. Replacing the socket would make a second instance.
    if (errno == EAGAIN) return nullptr;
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
    if (::listen(listener.get(), kListenBacklog) != 0) fail("cannot listen on " + path.string(), errno);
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
    Clock::time_point deadline;
};

// Says what goes wrong with the clients without a line per connection: a program connecting in a
// loop would otherwise write a line each time. A few troubled connections get their own line (a
// malformed frame says what was wrong). More than kTroublesBeforeFlood within a second, or a
// client dropped to make room, is a flood: one line says so, and later troubles are only counted
// against it until none has come for kFloodQuiet. Listener thread only.
class SingleInstance::TroubleLog {
public:
    // A troubled connection; `line`, when given, is what it did wrong.
    void report(const std::string& line = {}) {
        const Clock::time_point now = Clock::now();
        if (stillFlooding(now)) return;
        std::erase_if(recent_, [&](Clock::time_point at) { return now - at >= std::chrono::seconds(1); });
        recent_.push_back(now);
        if (recent_.size() > kTroublesBeforeFlood)
            startFlood();
        else if (!line.empty())
            log::warning(line);
    }

    // A held client was dropped to make room for another: more connections than the instance reads
    // at once.
    void crowded() {
        if (!stillFlooding(Clock::now())) startFlood();
    }

private:
    // Whether the flood goes on; notes `now` as its latest trouble.
    bool stillFlooding(Clock::time_point now) {
        if (flooding_ && now - latest_ > kFloodQuiet) flooding_ = false;
        latest_ = now;
        return flooding_;
    }

    void startFlood() {
        flooding_ = true;
        recent_.clear();
        log::warning("Movlark: flood of connections on the instance socket (held open, repeated or malformed); "
                     "reading new ones first and dropping idle and slow ones, with no line for each until it "
                     "has been quiet for " +
                     std::to_string(kFloodQuiet.count()) + " s");
    }

    bool flooding_ = false;
    Clock::time_point latest_;
    std::vector<Clock::time_point> recent_;
};

void SingleInstance::run() {
    // Clients are read side by side as their bytes arrive, each within its own deadline, so a
    // client that holds its connection open or sends a byte now and then never delays the next.
    std::vector<Client> clients;
    TroubleLog trouble;
    Clock::time_point listenerRestsUntil;
    for (;;) {
        const Clock::time_point now = Clock::now();
        std::erase_if(clients, [&](const Client& client) {
            if (client.deadline > now) return false;
            trouble.report();
            return true;
        });
        const bool listening = now >= listenerRestsUntil;
        // poll() passes over a negative descriptor: a resting listener is not asked.
        std::vector<pollfd> waits = {{wake_[0].get(), POLLIN, 0}, {listening ? listener_.get() : -1, POLLIN, 0}};
        long timeoutMs = listening ? -1 : leftUntil(listenerRestsUntil).count();
        for (const Client& client : clients) {
            waits.push_back({client.fd.get(), POLLIN, 0});
            const long left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count();
            timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
        }
        if (::poll(waits.data(), waits.size(), int(timeoutMs)) < 0) {
            if (errno == EINTR) continue;
            log::error(std::string("Movlark: instance socket stopped: ") + std::strerror(errno));
            return;
        }
        if (waits[0].revents) return;
        // Read the clients first (their indexes follow the two fixed entries), then accept.
        std::vector<bool> finished(clients.size(), false);
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (waits[i + 2].revents) finished[i] = readFrom(clients[i], trouble);
        for (std::size_t i = clients.size(); i-- > 0;)
            if (finished[i]) clients.erase(clients.begin() + std::ptrdiff_t(i));
        if (waits[1].revents & POLLIN) {
            if (const int restMs = acceptClients(clients, trouble); restMs > 0)
                listenerRestsUntil = Clock::now() + std::chrono::milliseconds(restMs);
        }
    }
}

int SingleInstance::acceptClients(std::vector<Client>& clients, TroubleLog& trouble) {
    // Room for one more: the oldest client that has sent nothing yet goes first (a connection held
    // open), else the oldest (one sending slowly).
    auto dropOne = [&clients, &trouble] {
        const auto idle = std::find_if(clients.begin(), clients.end(),
                                       [](const Client& client) { return client.received.empty(); });
        clients.erase(idle != clients.end() ? idle : clients.begin());
        trouble.crowded();
    };
    for (int taken = 0; taken < kAcceptsPerTurn;) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM)
                return 0; // EAGAIN: none left waiting
            // Out of descriptors: a held client makes room for the next connection, whose frame
            // is likely waiting; with none held, the queue waits a moment.
            trouble.report(std::string("Movlark: the instance socket cannot take a connection: ") +
                           std::strerror(error));
            if (clients.empty()) return kDescriptorRestMs;
            dropOne();
            continue;
        }
        ++taken;
        if (!peerIsUs(connection.get())) {
            trouble.report("Movlark: refused an instance connection from another user");
            continue;
        }
        Client client{std::move(connection), {}, Clock::now() + std::chrono::milliseconds(kClientTimeoutMs)};
        // A client writes its frame right after connecting: it is usually here already, and is
        // answered before any other connection can take its place.
        if (readFrom(client, trouble)) continue;
        if (clients.size() >= kMaxClients) dropOne();
        clients.push_back(std::move(client));
    }
    return 0;
}

bool SingleInstance::readFrom(Client& client, TroubleLog& trouble) {
    char chunk[4096];
    // Gone before a whole frame: a liveness probe when it sent nothing, else trouble.
    auto gone = [&] {
        if (!client.received.empty()) trouble.report();
        return true;
    };
    for (;;) {
        const ssize_t got = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) return gone();
        client.received.append(chunk, std::size_t(got));
        if (client.received.size() >= 4) break;
    }
    if (client.received.size() < 4) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(client.received.data());
    const std::size_t length =
        (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) | (std::size_t(header[2]) << 8) | header[3];
    if (length > kMaxMessageBytes) {
        trouble.report("Movlark: ignored an instance message of " + std::to_string(length) + " bytes");
        return true;
    }
    // The rest of the frame may already be waiting.
    while (client.received.size() < 4 + length) {
        const ssize_t got =
            ::recv(client.fd.get(), chunk, std::min(sizeof chunk, 4 + length - client.received.size()), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) return gone();
        client.received.append(chunk, std::size_t(got));
    }
    auto message = parseMessage(client.received.substr(4, length));
    if (!message) {
        trouble.report("Movlark: ignored a malformed instance message");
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
    const uint32_t length = uint32_t(text.size());
    const std::string frame = std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)} + text;
    const Clock::time_point deadline = deadlineAfter(timeoutSeconds);
    for (auto pause = kRetryPause;; pause = std::min(pause * 2, kLongestRetryPause)) {
        UniqueFd connection = connectTo(path, deadline);
        if (!connection && errno == EAGAIN)
            throw SingleInstanceError("the running instance at " + path.string() + " took no connection in time");
        if (!connection) fail("no running instance at " + path.string(), errno);
        if (!peerIsUs(connection.get()))
            throw SingleInstanceError("the program listening on " + path.string() + " belongs to another user");
        // A send cut short by a close or a reset is a drop like a close without an answer.
        if (!writeAll(connection.get(), frame.data(), frame.size()) && errno != EPIPE && errno != ECONNRESET)
            fail("cannot send to " + path.string(), errno);
        const Reply reply = readReply(connection.get());
        if (reply == Reply::confirmed) return;
        if (reply == Reply::failed) throw SingleInstanceError("the running instance did not confirm the hand-over");
        if (Clock::now() + pause >= deadline)
            throw SingleInstanceError("the running instance kept closing the connection without reading the hand-over");
        std::this_thread::sleep_for(pause);
    }
}

bool SingleInstance::isRunning(const std::filesystem::path& folder) {
    UniqueFd connection = connectTo(folder / kSocketName, deadlineAfter(kClaimConnectSeconds));
    // A queue that stays full has a listener behind it.
    if (!connection) return errno == EAGAIN;
    return peerIsUs(connection.get());
}

} // namespace movlark
