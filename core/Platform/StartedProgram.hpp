#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace movlark {

// A program started with ProcessRunner::spawnDetached, together with every process it started in
// turn: the processes of the session spawnDetached made for it, and their descendants (a
// terminal's shell or a daemonising launcher may lead a session of its own). What a caller that
// started a program uses to tell that program's windows from other programs' windows, and to end
// all of it. Reads /proc on each call; nothing is cached but the session and start time noted at
// construction.
class StartedProgram {
public:
    // Notes the program's session now, while the program is known to run: make it right after
    // the start. A program that has already ended owns nothing.
    explicit StartedProgram(pid_t pid);

    pid_t pid() const { return pid_; }

    // Whether `process` is the program, a process of its session or a descendant of either.
    bool owns(pid_t process) const;

    // The program's processes that still run (a zombie has ended); empty once all have ended.
    std::vector<pid_t> processes() const;
    bool running() const { return !processes().empty(); }

    // The processor time its processes have used so far, in clock ticks (a process's reaped
    // children included): it moves while the program works, and stands still while it waits or
    // hangs.
    unsigned long long processorTime() const;

    // SIGTERM to every process still running, up to `termGrace` for them to end, then SIGKILL and
    // up to `killGrace`. Whether all have ended.
    bool end(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace) const;

private:
    pid_t pid_ = 0;
    // The session spawnDetached made; none when the program had ended before it could be read.
    std::optional<pid_t> session_;
    std::optional<unsigned long long> startTime_;
};

} // namespace movlark
