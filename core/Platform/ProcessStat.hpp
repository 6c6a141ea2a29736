#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// The text of /proc/<pid>/stat, or none when the process is gone or its file cannot be read. A
// process that ends between the opening of the file and the read makes the read fail (ESRCH):
// that is a process that has ended, like one whose file was never there, and nothing throws.
std::optional<std::string> readProcessStat(pid_t pid);

// One line of /proc/<pid>/stat, the fields the launchers look at.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long processorTime = 0; // clock ticks, reaped children's included
};

// One process's line, none once it has ended (or when it cannot be read).
std::optional<ProcessEntry> processEntry(pid_t pid);

// Every process /proc shows; empty when /proc cannot be read.
std::vector<ProcessEntry> processTable();

// The processor time used so far by the processes of the group `group`; none when /proc cannot
// be read. It changes while a program (or any of its helpers) works.
std::optional<unsigned long long> groupProcessorTime(pid_t group);

// Whether a process group is still at work: its processor time has grown within the last
// `stallLimit`. For waits that last as long as a program keeps working (a cold start on a busy
// machine can take many seconds) but end soon for one that hangs. A group whose time cannot be
// read counts as working: the caller's own bound ends the wait then.
class GroupActivity {
public:
    GroupActivity(pid_t group, std::chrono::steady_clock::duration stallLimit);
    // Looks at the group's processor time (a walk over /proc) at most once a second.
    bool working();

private:
    pid_t group_;
    std::chrono::steady_clock::duration stallLimit_;
    std::chrono::steady_clock::time_point lastProgress_;
    std::chrono::steady_clock::time_point lastLook_;
    std::optional<unsigned long long> used_;
};

} // namespace movlark
