#pragma once

#include "Foundation/UniqueFd.hpp"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace movlark {

// What a later `movlark-app [ARG…]` hands to the running instance: its working folder and its
// arguments (files to open, movlark:// links), unchanged.
struct InstanceMessage {
    std::string cwd;
    std::vector<std::string> args;
};

// Thrown when the instance cannot be claimed or the arguments cannot be handed over; what() says
// why, with the system's reason.
class SingleInstanceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One running application per user. The running instance listens on a local stream socket,
// "app.socket" in the socket folder (TempFolder::socketFolder(): $XDG_RUNTIME_DIR/movlark, 0700,
// ours). Claiming happens under flock() of "app.lock" beside it, so two programs starting at once
// cannot both become the instance: the one holding the lock connects to the socket; when a peer of
// our uid answers, another instance runs; when nothing answers, the socket is stale (its program
// died) and is replaced. Either way the lock is released once the socket is bound and listening.
//
// Protocol: a client connects and sends one frame, a 4-byte big-endian length and that many bytes
// of JSON {"cwd": TEXT, "args": [TEXT…]} (at most kMaxMessageBytes); the instance answers "ok\n"
// and closes. A connection that sends nothing is a liveness probe (the login helper) and is closed
// silently; so is one the instance drops unread (see below), which the client may send again.
// Peers of another uid (SO_PEERCRED) are refused on both sides.
//
// A program that holds thousands of connections open or connects in a loop must not keep a later
// start out. The instance reads each new connection as it takes it (a client writes its frame right
// after connecting, so it is usually answered then), reads its clients side by side, each within a
// second of connecting, and holds at most kMaxClients at once: a newer one takes the place of the
// oldest that has sent nothing yet, else of the oldest. Its queue is short, so a start waits moments,
// not the time thousands of queued connections take; it takes a bounded number of connections
// between readings, and when the process is out of descriptors it drops a held client to take the
// next. Such a flood is logged in one line, not a line per connection.
class SingleInstance {
public:
    using Handler = std::function<void(InstanceMessage)>;

    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
    static constexpr std::size_t kMaxClients = 64;
    static constexpr const char* kSocketName = "app.socket";
    static constexpr const char* kLockName = "app.lock";

    // Becomes the running instance, listening in `folder`, and returns it. Returns null when
    // another instance of our uid answers. Throws SingleInstanceError when neither is possible.
    // Clients that connect before startAccepting() wait in the socket's queue.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder);

    // Starts answering clients; `handler` is called on the listener's own thread for each
    // message, after "ok\n" has been sent. Call once.
    void startAccepting(Handler handler);

    // Sends `message` to the instance listening in `folder` and waits for its "ok\n", all within
    // `timeoutSeconds`; a connection the instance closed unanswered (dropped in a flood before it
    // was read) is made again until then. Throws SingleInstanceError when there is no instance,
    // it is not ours, the message is too long, or no answer comes in time.
    static void handOver(const std::filesystem::path& folder, const InstanceMessage& message,
                         double timeoutSeconds = 5.0);

    // Whether an instance of our uid answers on the socket in `folder` (within a few seconds when
    // its queue is full).
    static bool isRunning(const std::filesystem::path& folder);

    // Stops listening and removes the socket (when it is still the one this instance bound).
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    struct Client;
    class TroubleLog;

    SingleInstance(std::filesystem::path folder, UniqueFd listener, dev_t device, ino_t inode);
    void run();
    // Takes the connections waiting on the listener, a bounded number per call. Returns how long
    // the listener must rest (out of descriptors with no client to drop), else zero.
    int acceptClients(std::vector<Client>& clients, TroubleLog& trouble);
    // Reads what the client sent; true once it is done with (answered, refused or gone).
    bool readFrom(Client& client, TroubleLog& trouble);

    std::filesystem::path folder_;
    std::filesystem::path socketPath_;
    UniqueFd listener_;
    UniqueFd wake_[2];
    dev_t device_;
    ino_t inode_;
    Handler handler_;
    std::thread thread_;
};

} // namespace movlark
