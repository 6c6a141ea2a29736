#include "DBusSession.hpp"

#include "Eventually.hpp"
#include "TestEnvironment.hpp"

#include "Foundation/UniqueFd.hpp"
#include "Platform/ProcessStat.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace movlark::test {

namespace {

// "unix:path=…" without the ",guid=…" the bus adds to the address it gives its services.
std::string withoutGuid(const std::string& address) {
    return address.substr(0, address.find(",guid="));
}

// The value of DBUS_STARTER_ADDRESS in the environment `pid` started with; none when it has none
// or its environment cannot be read (it ended, or it is not ours to read). Plain reads: a stream
// throws when a process ends during the read.
std::optional<std::string> starterAddress(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string environment;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        environment.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string name = "DBUS_STARTER_ADDRESS=";
    for (std::size_t start = 0; start < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', start), environment.size());
        if (environment.compare(start, name.size(), name) == 0)
            return environment.substr(start + name.size(), end - start - name.size());
        start = end + 1;
    }
    return std::nullopt;
}

// Whether `pid` still runs (a zombie has ended).
bool running(pid_t pid) {
    const std::optional<std::string> stat = readProcessStat(pid);
    if (!stat) return false;
    const std::size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

// Whether every one of `processes` has ended; those that were this process's children are reaped.
bool allEnded(const std::set<pid_t>& processes) {
    bool ended = true;
    for (const pid_t pid : processes) {
        ::waitpid(pid, nullptr, WNOHANG); // fails harmlessly for a process that is not our child
        if (running(pid)) ended = false;
    }
    return ended;
}

} // namespace

std::set<pid_t> processesStartedByBus(const std::string& address) {
    std::set<pid_t> started;
    if (address.empty()) return started;
    const std::string bus = withoutGuid(address);
    for (const ProcessEntry& process : processTable()) {
        const std::optional<std::string> starter = starterAddress(process.pid);
        if (starter && withoutGuid(*starter) == bus && running(process.pid)) started.insert(process.pid);
    }
    return started;
}

void endProcessesStartedByBus(const std::string& address) {
    const std::set<pid_t> services = processesStartedByBus(address);
    for (const pid_t pid : services)
        ::kill(pid, SIGTERM);
    if (eventually([&] { return allEnded(services); }, std::chrono::seconds(5))) return;
    for (const pid_t pid : services)
        ::kill(pid, SIGKILL);
    eventually([&] { return allEnded(services); }, std::chrono::seconds(5));
}

DBusSession::DBusSession() {
    std::filesystem::path daemon = requireProgram("dbus-daemon", "dbus-daemon");
    std::filesystem::path sender = requireProgram("dbus-send", "dbus-bin");
    std::filesystem::path folder = makeTempDir("dbus");
    address_ = "unix:path=" + (folder / "bus").string();
    const std::filesystem::path log = folder / "dbus-daemon.log";
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{daemon.string(), "--session", "--nofork", "--nopidfile", "--address=" + address_},
        log);
    // A loaded machine can take many seconds; a daemon that ended will not answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < deadline && !process_->ended()) {
        RunResult reply =
            runProgram({sender.string(), "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"});
        if (reply.exitCode == 0) {
            started_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!started_) {
        ADD_FAILURE() << "the private D-Bus session bus did not answer at " << address_
                      << (process_->ended() ? " (dbus-daemon ended)" : "") << "; " << logTail(log);
        return;
    }
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->set("DBUS_SESSION_BUS_ADDRESS", address_);
}

DBusSession::~DBusSession() {
    environment_.reset();
    // Its services first: a service that lost its bus may linger (a keyring) or hold a mount in
    // the test's folder (the virtual file systems' FUSE mount).
    endProcessesStartedByBus(address_);
    if (process_) process_->terminate();
}

} // namespace movlark::test
