#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace movlark {

// A child that could not be started (fork/exec failed, program missing, …).
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProcessOptions {
    // The whole run, output draining included. At the limit the child's process group gets
    // SIGTERM, one more second (still draining), then SIGKILL, and the child is reaped.
    // Not finite or ≤ 0: the 10 s default.
    double timeLimitSeconds = 10;
    // After the direct child has ended, how long its pipes are still read before the run
    // returns; a background job holding them open cannot hold the caller longer. None: read
    // until end of file (bounded by the time limit).
    std::optional<double> drainAfterExitSeconds;
    // Called with each chunk of output as it arrives (from the calling thread); when set, that
    // stream is not collected in the result.
    std::function<void(std::string_view)> onStandardOutput;
    std::function<void(std::string_view)> onStandardError;
    // Working folder of the child; empty: ours.
    std::string workingDirectory;
    // A test of the caller's cancellation, asked between reads; true ends the run as at the
    // time limit (the result says `cancelled`). Empty: never.
    std::function<bool()> isCancelled;
    // When set, the child's process group is what an interrupt waits for while it runs
    // (WaitedProcessGroup): the first SIGINT writes this notice to standard error, the second
    // ends the group before ending us (or, under a StopOnSignals, the result says `cancelled`).
    std::optional<std::string> interruptNotice;
};

struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    std::optional<int> exitCode; // the child exited
    std::optional<int> signal;   // the child was ended by a signal
    bool timedOut = false;
    bool cancelled = false;
    // Exit status the way a shell reports it: the code, or 128 + the signal.
    int shellStatus() const { return exitCode ? *exitCode : signal ? 128 + *signal : -1; }
};

// Every child we start: argv only (no shell unless argv names one), stdin from /dev/null,
// SIGPIPE and SIGINT at their defaults and an empty signal mask in the child (the MCP host
// ignores SIGPIPE), close-on-exec for everything but the three standard streams, its own
// process group so that ending it ends what it started.
class ProcessRunner {
public:
    // Runs argv[0] (looked up on PATH when it has no slash) to its end or its time limit, both
    // output pipes drained with poll() while it runs. Throws ProcessStartError when it cannot
    // start.
    static ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

    // A running child owned by the caller. Its output goes to /dev/null. The destructor ends
    // its process group (SIGTERM, up to 1 s, SIGKILL) and reaps it.
    class Child {
    public:
        Child() = default;
        Child(Child&& other) noexcept;
        Child& operator=(Child&& other) noexcept;
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;
        ~Child();

        pid_t pid() const { return pid_; }
        // Whether it is still running (reaps it when it has ended).
        bool running();
        // Waits up to `seconds` for it to end; its exit status (shell form) or none.
        std::optional<int> wait(double seconds);
        // Ends its group now (the destructor's sequence).
        void terminate();

    private:
        friend class ProcessRunner;
        explicit Child(pid_t pid) : pid_(pid) {}
        pid_t pid_ = -1;
        std::optional<int> status_;
    };
    static Child start(const std::vector<std::string>& argv, const std::string& workingDirectory = {});

    // Starts a program that outlives us: its own session, stdio /dev/null, no zombie left
    // (double fork). Returns the program's pid. Throws ProcessStartError when it cannot start.
    static pid_t spawnDetached(const std::vector<std::string>& argv, const std::string& workingDirectory = {});
};

} // namespace movlark
