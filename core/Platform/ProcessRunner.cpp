/*
 * Starts programs in three ways: run() waits and gathers output, start() hands back a Child that
 * ends its process group when destroyed, and spawnDetached() leaves a process that this one
 * neither owns nor reaps. The first two share SpawnSetup, which makes the child the leader of a
 * new group, so one signal to the negated pid reaches it and whatever it started in that group. A
 * child can be reaped only once, so its status is kept as soon as it is known. run() splits that
 * status into exit code or signal, while Child stores a single shell-style number.
 */
#include "Platform/ProcessRunner.hpp"

#include "Foundation/UniqueFd.hpp"
#include "Platform/InterruptGuard.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace movlark {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds run() allows when the given limit is zero, negative or not finite.
constexpr double defaultTimeLimit = 10;
constexpr auto terminationGrace = std::chrono::seconds(1);

std::string errnoText(int error) { return std::strerror(error); }

// The pointers borrow the strings of `argv`, which must outlive them unchanged; the closing null
// is the end marker exec requires.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The program a PATH lookup would run, resolved before any fork so that the child only execs.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // An empty entry means the current folder: "/a::/b" is tried as /a, then ".", then /b.
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + name;
        struct stat info {};
        // Folders can pass access(X_OK) too, so without the regular-file test one named like the
        // program would end the search.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return {};
}

// Spawn attributes every child shares: its own process group, default SIGPIPE/SIGINT (and the
// rest of the signals a host may ignore or catch), an empty mask.
class SpawnSetup {
public:
    explicit SpawnSetup(const std::string& workingDirectory) {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
            sigaddset(&defaults, signal);
        sigset_t empty;
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &empty);
        // Group 0 means a new group numbered like the child's own pid, which lets signalGroup()
        // derive the group from the pid.
        posix_spawnattr_setpgroup(&attributes_, 0);
        // Without its flag, each of the three attributes set above would be ignored.
        posix_spawnattr_setflags(&attributes_,
                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory.c_str());
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The copy made by dup2 is not close-on-exec, so it reaches the program although pipe2 marked
    // the original.
    void output(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    void nullOutput(int target) {
        posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
    }

    // Call it after output() and nullOutput(): actions run in the order added, and closing
    // everything from 3 up must come after the dup2 calls that read those descriptors.
    pid_t spawn(const std::vector<std::string>& argv) {
        if (argv.empty() || argv[0].empty()) throw ProcessStartError("no program to run");
        // Nothing but the three standard streams reaches the child.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        std::vector<char*> pointers = argvPointers(argv);
        pid_t pid = -1;
        // The error number is the return value here, not errno.
        int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions_, &attributes_, pointers.data(), environ);
        if (rc != 0) throw ProcessStartError(argv[0] + ": " + errnoText(rc));
        return pid;
    }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

// The status of a reaped child in shell form.
int shellStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137, the same number as one that exits with 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The guard matters: pid 0 would signal our own group, and -1 would become process 1.
void signalGroup(pid_t pid, int signal) {
    if (pid > 0) ::kill(-pid, signal);
}

// Reaps `pid` if it has ended; its raw status, or none while it runs.
std::optional<int> reapIfEnded(pid_t pid) {
    // waitpid takes 0 and -1 as "any child" and would reap one that belongs to another caller.
    if (pid <= 0) return std::nullopt;
    int status = 0;
    pid_t rc;
    do rc = ::waitpid(pid, &status, WNOHANG);
    while (rc < 0 && errno == EINTR);
    if (rc == pid) return status;
    if (rc < 0) return 0; // not ours any more (already reaped): treat as ended
    return std::nullopt;
}

// Looks every 5 ms, at the child before the clock, so a deadline already past still gets one look:
// Child::wait(0) does not block.
std::optional<int> waitUntil(pid_t pid, Clock::time_point deadline) {
    while (true) {
        if (auto status = reapIfEnded(pid)) return status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// SIGTERM to the group, up to a second for the child to end, SIGKILL to the group, reap.
int endGroup(pid_t pid) {
    signalGroup(pid, SIGTERM);
    std::optional<int> status = waitUntil(pid, Clock::now() + terminationGrace);
    // Sent even when the child ended in time, since others in its group may have ignored SIGTERM.
    signalGroup(pid, SIGKILL);
    if (!status) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        status = raw;
    }
    return *status;
}

// Truncates to whole clock ticks. Their count is an integer, so the value must be finite and fit:
// 1e9 seconds is 1e18 nanoseconds, below the 64-bit limit of about 9.2e18.
Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

} // namespace

// One loop serves both pipes, the child's end and the deadlines, so a child that fills one pipe is
// not stuck while we read the other. A failed pipe or spawn throws; time-out, cancellation and
// death by signal are reported in the result.
ProcessResult ProcessRunner::run(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
    UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

    SpawnSetup setup(options.workingDirectory);
    setup.output(outWrite.get(), STDOUT_FILENO);
    setup.output(errWrite.get(), STDERR_FILENO);
    const pid_t pid = setup.spawn(argv);
    // Our copies of the write ends must go, or the reads would never see end of file.
    outWrite.reset();
    errWrite.reset();
    std::optional<WaitedProcessGroup> waited;
    if (options.interruptNotice) waited.emplace(pid, *options.interruptNotice);

    // A pidfd tells us the moment the child ends; without one (old kernels) we look every 10 ms.
    UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    double limit = options.timeLimitSeconds;
    if (!std::isfinite(limit) || limit <= 0) limit = defaultTimeLimit;
    limit = std::min(limit, 1e9);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + seconds(limit);

    ProcessResult result;
    std::optional<int> status;
    // Bounds the reading after the child has ended, as its descendants may hold the pipes open;
    // unset, reading goes on to end of file or the time limit.
    std::optional<Clock::time_point> drainDeadline;
    std::optional<Clock::time_point> killDeadline; // set once we are ending the group
    bool cancelled = false;
    char buffer[65536];

    auto deliver = [&](int which, std::string_view chunk) {
        const auto& sink = which == 0 ? options.onStandardOutput : options.onStandardError;
        if (sink) sink(chunk);
        else (which == 0 ? result.standardOutput : result.standardError).append(chunk);
    };

    while (true) {
        if (!status) {
            if (auto ended = reapIfEnded(pid)) {
                status = ended;
                exitFd.reset();
                // While the group is being ended, the kill deadline already bounds the reading.
                if (options.drainAfterExitSeconds && !killDeadline)
                    drainDeadline = Clock::now() + seconds(std::max(0.0, *options.drainAfterExitSeconds));
            }
        }
        bool outputOpen = outRead || errRead;
        // Both are needed: a child may end with output still in the pipes, or close its output and
        // run on.
        if (status && !outputOpen) break;

        Clock::time_point now = Clock::now();
        if (status && drainDeadline && now >= *drainDeadline) break;
        if (killDeadline) {
            if (now >= *killDeadline) break; // grace over: SIGKILL below
        } else if (now >= deadline || (options.isCancelled && options.isCancelled())) {
            // Past the deadline isCancelled is not asked, so a time-out wins over a cancellation.
            if (now >= deadline) result.timedOut = true;
            else cancelled = true;
            signalGroup(pid, SIGTERM);
            // The loop goes on during the grace time, so output written while ending is still
            // delivered.
            killDeadline = now + terminationGrace;
            continue;
        }

        // Sleep until output arrives, the child ends, or the next deadline or cancellation look.
        Clock::time_point wake = killDeadline ? *killDeadline : deadline;
        if (drainDeadline) wake = std::min(wake, *drainDeadline);
        // The cast drops part of a millisecond; adding one avoids waking just too early and
        // spinning: 0.4 ms left gives 1.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        // Nothing wakes poll for a cancellation, so the wait is kept short enough to ask again.
        if (options.isCancelled) wait = std::min<long long>(wait, 50);
        if (!status && !exitFd) wait = std::min<long long>(wait, 10);
        pollfd fds[3];
        int count = 0;
        int outIndex = -1, errIndex = -1;
        if (outRead) { outIndex = count; fds[count++] = {outRead.get(), POLLIN, 0}; }
        if (errRead) { errIndex = count; fds[count++] = {errRead.get(), POLLIN, 0}; }
        // The pidfd of an ended child stays readable, so polling it after the reaping would make
        // poll return at once every time.
        if (!status && exitFd) fds[count++] = {exitFd.get(), POLLIN, 0};
        int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::max<long long>(0, wait)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        for (int which = 0; which < 2; ++which) {
            int index = which == 0 ? outIndex : errIndex;
            UniqueFd& fd = which == 0 ? outRead : errRead;
            // POLLHUP can come without POLLIN once the writers are gone; the read then finds the
            // end of file.
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) deliver(which, std::string_view(buffer, static_cast<std::size_t>(n)));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
        }
    }

    // Also done when the child itself ended within the grace time, for group members that outlived
    // SIGTERM.
    if (killDeadline) {
        signalGroup(pid, SIGKILL);
    }
    // The loop can leave before the child is reaped; this wait gets its status and leaves no
    // zombie.
    if (!status) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        status = raw;
    }
    if (WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
    // A second interrupt that killed the group ends the work as a cancellation does: the command
    // did not fail on its own.
    result.cancelled = cancelled || (waited && waited->killedByInterrupt());
    return result;
}

// The returned Child owns the process, so a caller that drops it ends the program at once.
ProcessRunner::Child ProcessRunner::start(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    SpawnSetup setup(workingDirectory);
    setup.nullOutput(STDOUT_FILENO);
    setup.nullOutput(STDERR_FILENO);
    return Child(setup.spawn(argv));
}

// The source is left with pid -1, so its destructor does not end the process that moved.
ProcessRunner::Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ProcessRunner::Child& ProcessRunner::Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended first, which can take the whole grace time.
        terminate();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ProcessRunner::Child::~Child() { terminate(); }

// Reaps as a side effect: the call that finds the child ended stores its status for wait() and
// terminate().
bool ProcessRunner::Child::running() {
    if (pid_ <= 0 || status_) return false;
    if (auto raw = reapIfEnded(pid_)) status_ = shellStatusOf(*raw);
    return !status_;
}

std::optional<int> ProcessRunner::Child::wait(double secondsToWait) {
    if (pid_ <= 0) return std::nullopt;
    if (!status_) {
        // A negative time means a single look; infinity and NaN become 1e9 seconds.
        double bounded = std::isfinite(secondsToWait) ? std::clamp(secondsToWait, 0.0, 1e9) : 1e9;
        if (auto raw = waitUntil(pid_, Clock::now() + seconds(bounded))) status_ = shellStatusOf(*raw);
    }
    return status_;
}

// Afterwards pid_ is -1, so a second call does nothing and wait() gives none, even though status_
// is kept.
void ProcessRunner::Child::terminate() {
    if (pid_ <= 0) return;
    if (!status_) status_ = shellStatusOf(endGroup(pid_));
    else signalGroup(pid_, SIGKILL); // what it started may still run
    pid_ = -1;
}

// Forks twice: the intermediate child opens a new session, forks the program and exits, so the
// program is no child of ours. The returned pid therefore cannot be waited for.
pid_t ProcessRunner::spawnDetached(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    if (argv.empty() || argv[0].empty()) throw ProcessStartError("no program to run");
    const std::string program = resolveProgram(argv[0]);
    if (program.empty()) throw ProcessStartError(argv[0] + ": " + errnoText(ENOENT));
    std::vector<char*> pointers = argvPointers(argv);
    const char* folder = workingDirectory.empty() ? nullptr : workingDirectory.c_str();

    // The intermediate child reports the program's pid, then the program reports an exec
    // failure's errno; a clean exec closes the close-on-exec pipe with nothing more said.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
    UniqueFd reportRead(report[0]), reportWrite(report[1]);

    pid_t intermediate = ::fork();
    if (intermediate < 0) throw ProcessStartError("fork: " + errnoText(errno));
    if (intermediate == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            (void)!::write(reportWrite.get(), &grandchild, sizeof grandchild);
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        // Ignored signals would stay ignored across exec. The calls for SIGKILL and SIGSTOP fail,
        // and that result is not looked at.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
        sigset_t empty;
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // With a standard stream closed in the host, open may return 0 to 2; closing that
            // would undo the redirection.
            if (null > STDERR_FILENO) ::close(null);
        }
        if (folder && ::chdir(folder) != 0) {
            int error = errno;
            (void)!::write(reportWrite.get(), &error, sizeof error);
            ::_exit(127);
        }
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program.c_str(), pointers.data(), environ);
        int error = errno;
        (void)!::write(reportWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    // While this end stayed open here, the read after a successful exec would never end.
    reportWrite.reset();
    int raw = 0;
    while (::waitpid(intermediate, &raw, 0) < 0 && errno == EINTR) {
    }

    // A pipe may give fewer bytes than asked; false means it ended before a whole value came.
    auto readAll = [&](void* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(reportRead.get(), static_cast<char*>(into) + got, size - got);
            if (n > 0) got += static_cast<std::size_t>(n);
            else if (n == 0 || errno != EINTR) break;
        }
        return got == size;
    };
    pid_t programPID = -1;
    if (!readAll(&programPID, sizeof programPID) || programPID < 0)
        throw ProcessStartError(argv[0] + ": could not start a detached process");
    int error = 0;
    // A whole value here is the failure case; end of file means the exec went through.
    if (readAll(&error, sizeof error)) throw ProcessStartError(argv[0] + ": " + errnoText(error));
    return programPID;
}

} // namespace movlark
