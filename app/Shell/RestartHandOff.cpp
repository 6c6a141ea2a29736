#include "Shell/RestartHandOff.hpp"

#include "Platform/Log.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/ProcessStat.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace movlark {

namespace {

std::mutex& hooksMutex() {
    static std::mutex mutex;
    return mutex;
}

RestartHandOff::Hooks& hooks() {
    static RestartHandOff::Hooks instance;
    return instance;
}

// A zombie has ended although kill() still finds it; so has a pid that is gone.
bool hasEnded(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::optional<std::string> read = readProcessStat(pid);
    if (!read) return true;
    const std::string& text = *read;
    // "pid (comm) S …": the state follows the last ')', as comm may hold one.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

std::string ownExecutable() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

} // namespace

void RestartHandOff::setHooks(Hooks newHooks) {
    std::lock_guard lock(hooksMutex());
    hooks() = std::move(newHooks);
}

std::vector<std::string> RestartHandOff::relaunchCommand(const std::string& executable,
                                                         const std::vector<std::string>& arguments,
                                                         pid_t pid) {
    // env(1) sets the variable for the new program only, without touching our own environment
    // (other threads may be reading it).
    std::vector<std::string> argv = {"/usr/bin/env",
                                     std::string(kRestartOfVariable) + "=" + std::to_string(pid), executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> RestartHandOff::ownArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string item; std::getline(in, item, '\0');)
        args.push_back(item);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

bool RestartHandOff::restart() {
    return restartWith(ownExecutable(), ownArguments());
}

bool RestartHandOff::restartWith(const std::string& executable, const std::vector<std::string>& arguments) {
    Hooks current;
    {
        std::lock_guard lock(hooksMutex());
        current = hooks();
    }
    // env(1) reports its own start, not the program's: make sure the program can be run before
    // anything is given up.
    std::error_code ignored;
    if (executable.empty() || !std::filesystem::is_regular_file(executable, ignored) ||
        ::access(executable.c_str(), X_OK) != 0) {
        log::error("Movlark: restart: the program cannot be run: " + executable);
        return false;
    }
    if (current.closeListener) current.closeListener();
    try {
        ProcessRunner::spawnDetached(relaunchCommand(executable, arguments, ::getpid()));
    } catch (const std::exception& error) {
        log::error(std::string("Movlark: restart: the new instance did not start: ") + error.what());
        if (current.reopenListener) current.reopenListener();
        return false;
    }
    if (current.quit) current.quit();
    return true;
}

std::optional<RestartHandOff::WaitOutcome> RestartHandOff::waitForPreviousInstance(double timeoutSeconds) {
    const char* value = std::getenv(kRestartOfVariable);
    if (!value) return std::nullopt;
    const std::string text = value;
    // Our children must not wait for a process that is none of their business.
    ::unsetenv(kRestartOfVariable);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 1 || pid == ::getpid())
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!hasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return WaitOutcome{pid, false};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WaitOutcome{pid, true};
}

} // namespace movlark
