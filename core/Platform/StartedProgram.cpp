#include "Platform/StartedProgram.hpp"

#include "Platform/ProcessStat.hpp"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace movlark {

namespace {

struct ProcessInfo {
    pid_t parent = 0;
    pid_t session = 0;
    unsigned long long startTime = 0; // clock ticks after boot: tells a reused pid apart
    unsigned long long processorTime = 0; // clock ticks used, its reaped children's included
    bool ended = false; // a zombie (or a dead task not yet gone)
};

std::optional<ProcessInfo> readStat(pid_t pid) {
    const std::optional<std::string> read = readProcessStat(pid);
    if (!read) return std::nullopt;
    const std::string& text = *read;
    // "pid (comm) state ppid pgrp session …": the command may hold blanks and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    ProcessInfo info;
    pid_t group = 0;
    if (!(rest >> state >> info.parent >> group >> info.session)) return std::nullopt;
    std::string skipped;
    for (int field = 7; field < 14; ++field)
        rest >> skipped;
    unsigned long long user = 0, system = 0, childrenUser = 0, childrenSystem = 0;
    if (!(rest >> user >> system >> childrenUser >> childrenSystem)) return std::nullopt;
    info.processorTime = user + system + childrenUser + childrenSystem;
    for (int field = 18; field < 22; ++field)
        rest >> skipped;
    if (!(rest >> info.startTime)) return std::nullopt;
    info.ended = state == "Z" || state == "X";
    return info;
}

using Snapshot = std::map<pid_t, ProcessInfo>;

Snapshot snapshot() {
    Snapshot processes;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return processes;
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        if (std::optional<ProcessInfo> info = readStat(pid)) processes.emplace(pid, *info);
    }
    return processes;
}

} // namespace

StartedProgram::StartedProgram(pid_t pid) : pid_(pid) {
    if (std::optional<ProcessInfo> info = readStat(pid); info && !info->ended) {
        session_ = info->session;
        startTime_ = info->startTime;
    }
}

namespace {

// Whether `process` descends from (or is) the program, or from a process of its session. A
// session id names our session only while no other process leads a session of that number: once
// every process of ours has ended the number may be given to a new, unrelated session leader.
// The program's own pid counts only while it names the process we started (same start time).
bool ownedIn(const Snapshot& processes, pid_t process, pid_t program, std::optional<pid_t> session,
             std::optional<unsigned long long> startTime) {
    if (session) {
        auto leader = processes.find(*session);
        if (leader != processes.end() && leader->second.session == *session) session.reset();
    }
    for (int depth = 0; depth < 64 && process > 1; ++depth) {
        auto info = processes.find(process);
        if (info == processes.end()) return false;
        if (process == program && startTime && info->second.startTime == *startTime) return true;
        if (session && info->second.session == *session) return true;
        process = info->second.parent;
    }
    return false;
}

} // namespace

bool StartedProgram::owns(pid_t process) const {
    return ownedIn(snapshot(), process, pid_, session_, startTime_);
}

std::vector<pid_t> StartedProgram::processes() const {
    const Snapshot all = snapshot();
    std::vector<pid_t> ours;
    for (const auto& [pid, info] : all)
        if (!info.ended && ownedIn(all, pid, pid_, session_, startTime_)) ours.push_back(pid);
    return ours;
}

unsigned long long StartedProgram::processorTime() const {
    const Snapshot all = snapshot();
    unsigned long long used = 0;
    for (const auto& [pid, info] : all)
        if (ownedIn(all, pid, pid_, session_, startTime_)) used += info.processorTime;
    return used;
}

bool StartedProgram::end(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace) const {
    auto endedWithin = [&](int signal, std::chrono::milliseconds grace) {
        for (pid_t pid : processes())
            ::kill(pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            if (!running()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    return endedWithin(SIGTERM, termGrace) || endedWithin(SIGKILL, killGrace);
}

} // namespace movlark
