/*
 * Runs child programs for tests and, on top of that, a private X display with an optional window
 * manager. spawn() starts each child with its descriptors redirected, and waitFor() reaps it. A
 * session starts Xvfb, learns the display number through a pipe, sets DISPLAY, and then starts
 * openbox, which inherits that variable. A pid is set to -1 once its child is reaped, so that no
 * later stop signals a number the system may have given to another process.
 */
#include "support/XvfbSession.hpp"

#include "Platform/X11Connection.hpp"
#include "support/TestEnvironment.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace movlark::test {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor number above the standard ones, so dup2 onto 3 in the child never meets itself.
int highCloexec(int fd) {
    // Takes the lowest free number from 10 up and keeps the copy out of other children: a pipe on
    // 3 and 4 becomes 10 and 11 when those are free.
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

struct SpawnRequest {
    std::vector<std::string> argv;
    int standardOutput = -1; // -1: /dev/null
    int standardError = -1;
    int fd3 = -1;                       // given to the child as descriptor 3
    std::optional<std::string> logFile; // standard output and error into this file instead
};

// Starts argv[0], looked up on PATH, with this process's environment; argv needs at least one
// element. The file actions run in the child in the order they were added, so the log must be
// opened as 1 before 1 is copied to 2.
pid_t spawn(const SpawnRequest& request) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (request.logFile) {
        posix_spawn_file_actions_addopen(&actions, 1, request.logFile->c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        if (request.standardOutput >= 0)
            posix_spawn_file_actions_adddup2(&actions, request.standardOutput, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (request.standardError >= 0)
            posix_spawn_file_actions_adddup2(&actions, request.standardError, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The copy made by dup2 has no close-on-exec flag, so descriptor 3 survives into the program.
    if (request.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, request.fd3, 3);
    std::vector<char*> args;
    for (const auto& a : request.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + request.argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for the child; its wait status, or none when the time ran out.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        int status = 0;
        // The child is asked before the clock, so a zero timeout still finds one that has ended.
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) return 0; // not our child any more
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Asks the child to end, forces it after 5 s, and clears the caller's pid. A pid of 0 or less is
// skipped, since kill() would take it as a group of processes.
void stopChild(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!waitFor(pid, std::chrono::seconds(5))) {
        ::kill(pid, SIGKILL);
        waitFor(pid, std::chrono::seconds(5));
    }
    pid = -1;
}

std::string secondsText(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// Folds a wait status into one number as shells do: an exit with 3 gives 3, a death by SIGKILL (9)
// gives 137.
int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// ---- BackgroundProcess -------------------------------------------------------------------------

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, bool captureStandardError) {
    int out[2], err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (captureStandardError && ::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    SpawnRequest request;
    request.argv = argv;
    request.standardOutput = out[1];
    request.standardError = err[1];
    try {
        pid_ = spawn(request);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the descriptors are closed
        // here.
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        throw;
    }
    ::close(out[1]);
    // With this process's write ends closed, reading reaches end of file once the child's side is
    // gone; keeping them open would make readers wait out their whole timeout.
    if (err[1] >= 0) ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

// The child writes straight to the file, so it cannot block on a full pipe that nobody reads.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile) {
    SpawnRequest request;
    request.argv = argv;
    request.logFile = logFile.string();
    pid_ = spawn(request);
}

BackgroundProcess::~BackgroundProcess() {
    terminate();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Takes one line from the buffer, reading from fd only while the buffer holds no newline. After
// "ab\ncd" arrives, the call returns "ab" and "cd" waits for the next one; a partial line also
// stays there on a timeout. Each descriptor therefore needs its own buffer, kept between calls.
std::optional<std::string> BackgroundProcess::readLineFrom(int fd, std::string& buffer,
                                                           std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        if (auto newline = buffer.find('\n'); newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        if (fd < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        // At end of file or on a read error, an unfinished last line is returned once; the emptied
        // buffer then makes the next call return none.
        if (got <= 0) {
            if (buffer.empty()) return std::nullopt;
            return std::exchange(buffer, {});
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> BackgroundProcess::readLine(std::chrono::milliseconds timeout) {
    return readLineFrom(out_, outBuffer_, timeout);
}

std::optional<std::string> BackgroundProcess::readErrorLine(std::chrono::milliseconds timeout) {
    return readLineFrom(err_, errBuffer_, timeout);
}

std::string BackgroundProcess::readRest(std::chrono::milliseconds timeout) {
    std::string all;
    auto deadline = Clock::now() + timeout;
    // One deadline covers all the lines, though those already buffered are still taken after it. A
    // last line without a newline gains one.
    while (auto line =
               readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
        all += *line + "\n";
    return all;
}

std::optional<int> BackgroundProcess::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the kept status.
    if (status_) return exitCodeOf(*status_);
    if (pid_ <= 0) return std::nullopt;
    status_ = waitFor(pid_, timeout);
    if (!status_) return std::nullopt;
    pid_ = -1;
    return exitCodeOf(*status_);
}

void BackgroundProcess::terminate() {
    if (pid_ <= 0) return;
    stopChild(pid_);
}

// ---- XvfbSession -------------------------------------------------------------------------------

XvfbSession::XvfbSession(Options options) {
    // Read before start() changes DISPLAY, so that stop() can put it back.
    if (const char* old = std::getenv("DISPLAY")) previousDisplay_ = old;
    requireProgram("Xvfb", "xvfb");
    if (options.windowManager) requireProgram("openbox", "openbox");
    // An empty string means success. start() stops a failed try itself, so the second begins
    // without the first one's processes.
    std::string first = start(options, 1);
    if (first.empty()) return;
    std::string second = start(options, 2);
    if (second.empty()) return;
    throw std::runtime_error(second + "\n(the first try: " + first + ")");
}

std::string XvfbSession::start(const Options& options, int attempt) {
    // The second try logs to xvfb-2.log and openbox-2.log, which leaves the first try's logs
    // whole.
    const std::string suffix = attempt > 1 ? "-" + std::to_string(attempt) : "";
    const std::filesystem::path home = testHome();
    std::string failure = startServer(options, home / ("xvfb" + suffix + ".log"));
    if (failure.empty() && options.windowManager)
        failure = startWindowManager(options, home / ("openbox" + suffix + ".log"));
    if (!failure.empty()) stop();
    return failure;
}

// Returns an empty string once DISPLAY names the new server, or else the reason it failed. Xvfb
// picks a free display number itself and writes it to descriptor 3, so tests running side by side
// need not agree on one.
std::string XvfbSession::startServer(const Options& options, const std::filesystem::path& log) {
    const std::string seconds = secondsText(options.startTimeout);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int readEnd = highCloexec(ready[0]), writeEnd = highCloexec(ready[1]);
    SpawnRequest server;
    server.argv = {"Xvfb",
                   "-displayfd",
                   "3",
                   "-noreset",
                   "-nolisten",
                   "tcp",
                   "-screen",
                   "0",
                   std::to_string(options.width) + "x" + std::to_string(options.height) + "x24"};
    server.argv.insert(server.argv.end(), options.extraServerArguments.begin(), options.extraServerArguments.end());
    server.fd3 = writeEnd;
    server.logFile = log.string();
    try {
        server_ = spawn(server);
    } catch (...) {
        ::close(readEnd);
        ::close(writeEnd);
        throw;
    }
    ::close(writeEnd);

    // Xvfb writes the display number once it accepts connections; the pipe closes without one
    // when it ends first.
    std::string number;
    // End of file can show up only because this process has closed its own write end.
    bool closed = false;
    const auto deadline = Clock::now() + options.startTimeout;
    // The number can arrive in pieces, so only the newline marks it complete. Polling in steps of
    // 100 ms lets the deadline be checked while the server is silent.
    while (number.find('\n') == std::string::npos && !closed && Clock::now() < deadline) {
        pollfd p{readEnd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[32];
        ssize_t got = ::read(readEnd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) closed = true;
        else number.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(readEnd);
    if (number.find('\n') == std::string::npos) {
        std::string why = closed ? "Xvfb ended before it accepted connections"
                                 : "Xvfb did not accept connections within " + seconds;
        // The pipe can close a moment before the process can be reaped, so its status gets up to 2
        // s; after a timeout, one look is enough.
        if (const auto status = waitFor(server_, std::chrono::milliseconds(closed ? 2000 : 0))) {
            why += " (exit status " + std::to_string(exitCodeOf(*status)) + ")";
            server_ = -1;
        }
        return why + "; " + logTail(log);
    }
    // "99\n" becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", display_.c_str(), 1);
    return {};
}

// Returns an empty string once openbox is shown to handle windows, or else the reason it failed.
// Three gates share one deadline: the announcement on the root window, a frame around a probe
// window, and the probe's removal from the client list.
std::string XvfbSession::startWindowManager(const Options& options, const std::filesystem::path& log) {
    const std::string seconds = secondsText(options.startTimeout);
    SpawnRequest manager;
    manager.argv = {"openbox", "--sm-disable"};
    manager.logFile = log.string();
    windowManager_ = spawn(manager);
    const auto deadline = Clock::now() + options.startTimeout;
    // A status means the child has been reaped, so the pid is dropped before stop() could signal
    // it.
    auto failed = [&](const std::string& what, std::optional<int> status) -> std::string {
        std::string why = "openbox " + what;
        if (status) {
            why += " (it ended: exit status " + std::to_string(exitCodeOf(*status)) + ")";
            windowManager_ = -1;
        }
        return why + " on " + display_ + "; " + logTail(log);
    };
    // Ready once it has announced itself on the root window.
    while (true) {
        // Each round makes a new connection; an X11Error counts as not ready yet and leads to
        // another try.
        try {
            X11Connection x;
            xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
            auto reply = fetchReply(x.get(), xcb_get_property_reply,
                                    xcb_get_property(x.get(), 0, x.root(), check, XCB_ATOM_WINDOW, 0, 1));
            // One window number takes 4 bytes; a missing property has length 0.
            if (reply && xcb_get_property_value_length(reply.get()) == 4) break;
        } catch (const X11Error&) {
        }
        if (const auto status = waitFor(windowManager_, std::chrono::milliseconds(0)))
            return failed("did not announce itself", status);
        if (Clock::now() >= deadline) return failed("did not announce itself within " + seconds, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The announcement comes before openbox handles windows: a window mapped in the first moments
    // after it can be left unmanaged, never shown. Ready only once a window of our own is managed
    // (framed: it gets _NET_FRAME_EXTENTS); a probe it overlooked is replaced by a new one.
    //
    // Then ready only once openbox has let the probe go as well (it is off _NET_CLIENT_LIST).
    // Openbox acts on a window's number when it gets to the destruction, which on a busy machine
    // can be after the test has begun; had the probe's connection closed, the test's first
    // connection would get the same numbers, and openbox would take the test's window as the
    // probe and unmap it and move it away. The connection stays open with the session, so that
    // no window of the test ever has a probe's number.
    probes_ = std::make_unique<X11Connection>();
    X11Connection& x = *probes_;
    const xcb_atom_t extents = x.atom("_NET_FRAME_EXTENTS");
    const xcb_atom_t clients = x.atom("_NET_CLIENT_LIST");
    // A missing list has format 0 and counts as not holding the window. The value's length is in
    // bytes, so 12 bytes are 3 windows, while the 4096 requested counts 32-bit units.
    auto listed = [&](xcb_window_t window) {
        auto reply = fetchReply(x.get(), xcb_get_property_reply,
                                xcb_get_property(x.get(), 0, x.root(), clients, XCB_ATOM_WINDOW, 0, 4096));
        if (!reply || reply->format != 32) return false;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        return std::find(ids, ids + count, window) != ids + count;
    };
    while (true) {
        const xcb_window_t probe = xcb_generate_id(x.get());
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, probe, x.root(), 0, 0, 16, 16, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen().root_visual, 0, nullptr);
        xcb_map_window(x.get(), probe);
        x.sync();
        bool managed = false;
        // Each probe gets 1.5 s. The overall deadline is not looked at during that wait, so the
        // total can run somewhat over it.
        const auto probeDeadline = Clock::now() + std::chrono::milliseconds(1500);
        while (!managed && Clock::now() < probeDeadline) {
            auto reply = fetchReply(x.get(), xcb_get_property_reply,
                                    xcb_get_property(x.get(), 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4));
            // The extents are four 32-bit numbers, 16 bytes in all.
            managed = reply && xcb_get_property_value_length(reply.get()) == 16;
            if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        xcb_destroy_window(x.get(), probe);
        x.sync();
        while (listed(probe)) {
            if (Clock::now() >= deadline)
                return failed("does not let a destroyed window go within " + seconds,
                              waitFor(windowManager_, std::chrono::milliseconds(0)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Tested before the deadline, so a probe that was framed late still counts.
        if (managed) break;
        if (Clock::now() >= deadline)
            return failed("does not manage windows within " + seconds,
                          waitFor(windowManager_, std::chrono::milliseconds(0)));
    }
    return {};
}

XvfbSession::~XvfbSession() {
    stop();
}

// Works from the top down: the probe connection, openbox, then the server they both use. It also
// runs after a failed try, where a process already reaped has pid -1 and is skipped.
void XvfbSession::stop() {
    probes_.reset();
    stopChild(windowManager_);
    stopChild(server_);
    if (previousDisplay_)
        ::setenv("DISPLAY", previousDisplay_->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

// ---- XvfbTest ----------------------------------------------------------------------------------

void XvfbTest::SetUp() {
    session_ = std::make_unique<XvfbSession>();
}
void XvfbTest::TearDown() {
    // Ends the session now, not when the fixture is destroyed, so DISPLAY is back as it was once
    // TearDown() returns.
    session_.reset();
}

} // namespace movlark::test
