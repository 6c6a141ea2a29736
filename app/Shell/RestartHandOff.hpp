#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Restarting the application in place. The old process closes its single-instance listener,
// starts its own executable (/proc/self/exe) with the same arguments and MOVLARK_RESTART_OF set
// to its pid, and quits only when the new process started; the new process waits (up to 5 s)
// for the old one to end before it claims the single-instance socket.
struct RestartHandOff {
    static constexpr const char* kRestartOfVariable = "MOVLARK_RESTART_OF";
    static constexpr double kWaitSeconds = 5.0;

    // What the shell gives: closing and reopening its single-instance listener, and quitting the
    // event loop. All called on the thread that calls restart().
    struct Hooks {
        std::function<void()> closeListener;
        std::function<void()> reopenListener;
        std::function<void()> quit;
    };
    static void setHooks(Hooks hooks);

    // Closes the listener, starts the new instance, quits on success. On failure the listener
    // is reopened, the program keeps running, and false is returned.
    static bool restart();
    // The same with a given program and arguments (restart() passes its own).
    static bool restartWith(const std::string& executable, const std::vector<std::string>& arguments);

    // The argument vector that restart() starts: env MOVLARK_RESTART_OF=<pid> <exe> <args…>.
    static std::vector<std::string> relaunchCommand(const std::string& executable,
                                                    const std::vector<std::string>& arguments, pid_t pid);

    // In the new process, before claiming the single-instance socket: when MOVLARK_RESTART_OF
    // names a process, waits until it has ended or `timeoutSeconds` passed, and removes the
    // variable from the environment (children must not inherit it). Returns the pid waited for
    // and whether it ended in time; none when the variable was absent or malformed.
    struct WaitOutcome {
        pid_t pid = 0;
        bool ended = false;
    };
    static std::optional<WaitOutcome> waitForPreviousInstance(double timeoutSeconds = kWaitSeconds);

    // This process's own arguments (argv[1…]) read from /proc/self/cmdline.
    static std::vector<std::string> ownArguments();
};

} // namespace movlark
