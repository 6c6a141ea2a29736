/*
 * Turns the stat texts under /proc into process facts, each step built on the one before: a text
 * is parsed into an entry, a walk over /proc gathers the entries, a sum over one process group
 * gives a number, and GroupActivity compares successive sums to tell a busy group from a stalled
 * one. Failures travel up as empty optionals or an empty table.
 */
#include "Platform/ProcessStat.hpp"

#include "Foundation/UniqueFd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

namespace movlark {

std::optional<std::string> readProcessStat(pid_t pid) {
    // Plain reads: a stream's buffer throws when a read fails, whatever its exception mask.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        // One line of a few hundred bytes; a command name holds at most 64.
        if (text.size() > 64 * 1024) return std::nullopt;
        // The size test above runs before the append, so the text holds at most 65536 + 1024
        // bytes.
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<ProcessEntry> processEntry(pid_t pid) {
    const std::optional<std::string> text = readProcessStat(pid);
    if (!text) return std::nullopt; // ended, or never there
    // The command name may hold anything, blanks and parentheses too: fields count from the last
    // ')'. Then: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime.
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // For "7 (a) b) S 1 5" the last ')' is the one after b, so the stream reads S, 1 and 5.
    std::istringstream fields(text->substr(close + 1));
    ProcessEntry process;
    process.pid = pid;
    std::string state;
    if (!(fields >> state >> process.parent >> process.group)) return std::nullopt;
    std::string skipped;
    for (int i = 0; i < 7; ++i)
        fields >> skipped;
    unsigned long long user = 0, system = 0, childUser = 0, childSystem = 0;
    if (fields >> user >> system >> childUser >> childSystem)
        process.processorTime = user + system + childUser + childSystem;
    return process;
}

std::vector<ProcessEntry> processTable() {
    std::vector<ProcessEntry> table;
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc", error);
    if (error) return table;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // At most nine digits: the largest value, 999999999, fits pid_t and std::stol cannot
        // throw.
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends during the walk yields none and is left out.
        if (std::optional<ProcessEntry> process = processEntry(static_cast<pid_t>(std::stol(name))))
            table.push_back(*process);
    }
    return table;
}

std::optional<unsigned long long> groupProcessorTime(pid_t group) {
    // A group without members gives 0 further down, not none.
    if (group <= 0) return std::nullopt;
    const std::vector<ProcessEntry> table = processTable();
    if (table.empty()) return std::nullopt;
    unsigned long long total = 0;
    for (const ProcessEntry& process : table)
        if (process.group == group) total += process.processorTime;
    return total;
}

GroupActivity::GroupActivity(pid_t group, std::chrono::steady_clock::duration stallLimit)
    : group_(group), stallLimit_(stallLimit), lastProgress_(std::chrono::steady_clock::now()),
      lastLook_(lastProgress_), used_(groupProcessorTime(group)) {}

// With a limit of 3 s and a change noticed at 10 s, the answer turns false at 13 s unless a look
// before then finds another change.
bool GroupActivity::working() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ >= std::chrono::seconds(1)) {
        lastLook_ = now;
        const std::optional<unsigned long long> used = groupProcessorTime(group_);
        // Any difference counts, a drop included: a member that leaves the group takes its share
        // out of the sum.
        if (!used || used != used_) lastProgress_ = now;
        used_ = used;
    }
    return now - lastProgress_ < stallLimit_;
}

} // namespace movlark
