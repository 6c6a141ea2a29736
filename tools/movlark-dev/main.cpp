/*
 * Runs the command named by the first argument and turns its outcome into an exit status. Commands
 * enter a shared registry through registerCommand; main looks one up, parses the remaining words
 * into Args and runs it under a task scope whose token Ctrl-C stops. The signal handler, a pipe
 * and a watcher thread carry that stop request. The status is the command's own when it returns
 * normally, 2 for usage errors, 1 for other exceptions, and 130 when a command fails after an
 * interrupt.
 */
#include "Command.hpp"
#include "IndexList.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/PartFile.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Platform/PreferencesStore.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace movlark::dev {

namespace {
// A function-local static is built on first use, so registrations running during static
// initialization in other source files find a constructed map whatever their order.
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> commands;
    return commands;
}
} // namespace

// std::move is only a cast here, so the name is still intact when it is copied as the key. A
// second command with the same name replaces the first.
void registerCommand(Command command) {
    registry()[command.name] = std::move(command);
}

namespace {

// Ctrl-C reaches the command through a self-pipe: the handler only writes a byte (async-signal
// safe), and a watcher thread turns it into a stop request. A handler, unlike a blocked signal,
// is reset for the programs a command starts, so they keep the default Ctrl-C.
int gInterruptPipe[2] = {-1, -1};

// write may change errno, and the interrupted code may be about to read it, so the old value is
// put back.
extern "C" void onInterrupt(int) {
    const int saved = errno;
    const char byte = 'i';
    [[maybe_unused]] const auto written = ::write(gInterruptPipe[1], &byte, 1);
    errno = saved;
}

// Owns the pipe, the watcher thread and the SIGINT handler for its lifetime. mutex_ guards
// source_, which the watcher thread and the command's threads both use.
class InterruptWatch {
public:
    explicit InterruptWatch(std::string command) : command_(std::move(command)) {
        // Without a pipe, neither thread nor handler is set up: SIGINT keeps its earlier
        // behaviour, and the destructor sees an unjoinable thread and returns. O_CLOEXEC keeps the
        // pipe out of programs the command executes.
        if (::pipe2(gInterruptPipe, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { watch(); });
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // Lets many blocking system calls resume after the handler instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &previous_);
    }

    ~InterruptWatch() {
        // The teardown order matters: the old handler returns first so that no new signal writes
        // to the pipe, then 'q' wakes the watcher from its read, and the descriptors are closed
        // only once the thread has ended.
        if (!thread_.joinable()) return;
        ::sigaction(SIGINT, &previous_, nullptr);
        const char quit = 'q';
        [[maybe_unused]] const auto written = ::write(gInterruptPipe[1], &quit, 1);
        thread_.join();
        ::close(gInterruptPipe[0]);
        ::close(gInterruptPipe[1]);
        gInterruptPipe[0] = gInterruptPipe[1] = -1;
    }

    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    std::stop_token token() {
        std::lock_guard guard(mutex_);
        return source_.get_token();
    }

    // Gives a later stage a fresh source. Tokens handed out earlier stay tied to the old one, so a
    // later Ctrl-C does not reach them, and interrupted() is false again until the next one.
    std::stop_token renew() {
        std::lock_guard guard(mutex_);
        source_ = std::stop_source();
        return source_.get_token();
    }

    // Whether Ctrl-C has stopped the current stage.
    bool interrupted() {
        std::lock_guard guard(mutex_);
        return source_.stop_requested();
    }

private:
    void watch() {
        for (;;) {
            char byte = 0;
            const auto got = ::read(gInterruptPipe[0], &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || byte == 'q') return;
            // Held through request_stop, which runs stop callbacks on this thread. Such a callback
            // must not call token(), renew() or interrupted(), which lock the same mutex.
            std::lock_guard guard(mutex_);
            if (source_.stop_requested()) {
                // Asked twice: whatever the command is stuck in, end now.
                const std::string text = "movlark-dev " + command_ + ": cancelled\n";
                [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
                ::_exit(130);
            }
            source_.request_stop();
        }
    }

    std::string command_;
    std::mutex mutex_;
    std::stop_source source_;
    std::thread thread_;
    struct sigaction previous_ {};
};

InterruptWatch* gInterrupts = nullptr;

} // namespace

// With no command running, this returns an empty token, on which a stop can never be requested.
std::stop_token renewInterruptToken() {
    return gInterrupts ? gInterrupts->renew() : std::stop_token();
}

// Returns true if the full time passed and false if the task was cancelled. The predicate is
// always false, so the wait ends only at the deadline or on a stop request; condition_variable_any
// is used because it has the wait that takes a stop token.
bool waitUnlessCancelled(double seconds) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    never.wait_until(lock, CurrentTask::token(), until, [] { return false; });
    return !CurrentTask::isCancelled();
}

// With "dedupe" as a flag name, "--size 4x3 --dedupe a" gives option size=4x3, flag dedupe and
// positional "a". If an option is repeated, the last value wins.
Args::Args(std::vector<std::string> words, std::vector<std::string> flagNames) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // The copy starts at i, so the "--" word itself becomes a positional too.
        if (w == "--") {
            // Everything after "--" is positional, as written (argv for a child, say).
            positional_.insert(positional_.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            std::string name = w.substr(2);
            // Splits at the first equals sign, so --title=a=b gives the value "a=b".
            if (auto eq = name.find('='); eq != std::string::npos) {
                options_[name.substr(0, eq)] = name.substr(eq + 1);
            } else if (std::find(flagNames.begin(), flagNames.end(), name) != flagNames.end()) {
                flags_.push_back(name);
            } else {
                if (i + 1 >= words.size()) throw UsageError("--" + name + " needs a value");
                // The next word is taken as it stands, even if it begins with a dash, and ++i
                // keeps the loop from reading it again.
                options_[name] = words[++i];
            }
        } else {
            positional_.push_back(w);
        }
    }
}

std::string Args::positionalAt(std::size_t i, const std::string& what) const {
    if (i >= positional_.size()) throw UsageError("missing " + what);
    return positional_[i];
}
bool Args::flag(const std::string& name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}
std::optional<std::string> Args::option(const std::string& name) const {
    auto it = options_.find(name);
    if (it == options_.end()) return std::nullopt;
    return it->second;
}
std::string Args::required(const std::string& name) const {
    auto value = option(name);
    if (!value) throw UsageError("missing --" + name);
    return *value;
}
std::string Args::optionOr(const std::string& name, const std::string& fallback) const {
    return option(name).value_or(fallback);
}
long long Args::integer(const std::string& name) const {
    std::string text = required(name);
    if (auto value = wholeNumber(text)) return *value;
    throw UsageError("--" + name + " takes a whole number, not '" + text + "'");
}
// The fallback covers an absent option only; one that is present but malformed still throws, as in
// numberOr.
long long Args::integerOr(const std::string& name, long long fallback) const {
    return option(name) ? integer(name) : fallback;
}
double Args::number(const std::string& name) const {
    std::string text = required(name);
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        // stod stops at the first character it cannot use, so "1.5x" consumes 3 of 4 characters
        // and falls through to the usage error. Exceptions from stod end there too.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw UsageError("--" + name + " takes a number, not '" + text + "'");
}
double Args::numberOr(const std::string& name, double fallback) const {
    return option(name) ? number(name) : fallback;
}
std::pair<int, int> Args::size(const std::string& name) const {
    std::string text = required(name);
    auto x = text.find('x');
    int w = 0, h = 0;
    if (x != std::string::npos) {
        auto r1 = std::from_chars(text.data(), text.data() + x, w);
        auto r2 = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
        // Both numbers must fill their side of the first 'x' and be positive: 640x480 passes,
        // while 640x, 0x480 and 640x480x2 are refused.
        if (r1.ec == std::errc() && r1.ptr == text.data() + x && r2.ec == std::errc() &&
            r2.ptr == text.data() + text.size() && w > 0 && h > 0)
            return {w, h};
    }
    throw UsageError("--" + name + " takes WxH, not '" + text + "'");
}

} // namespace movlark::dev

int main(int argc, char** argv) {
    using namespace movlark::dev;
    auto& commands = registry();
    if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
        std::cout << "usage: movlark-dev COMMAND [ARGS…]\n";
        for (const auto& [name, command] : commands)
            std::cout << "  " << command.usage << "\n";
        return argc < 2 ? 2 : 0;
    }
    auto it = commands.find(argv[1]);
    if (it == commands.end()) {
        std::cerr << "movlark-dev: unknown command '" << argv[1] << "' (try movlark-dev help)\n";
        return 2;
    }
    // A command ended by kill leaves no hidden part file beside its output, and one killed outright
    // leaves a note by which a later write removes it.
    movlark::PartFile::removeLiveOnTermination();
    movlark::PartFileNotes::install();
    // A command that changes an unreadable preferences file moves it aside: say where it went.
    const std::string commandName = it->first;
    movlark::PreferencesStore::setKeptAsideHandler(
        [commandName](const std::filesystem::path& file, const std::filesystem::path& copy) {
            std::cerr << "movlark-dev " << commandName << ": the preferences file " << file.string()
                      << " could not be read; it was kept as " << copy.string() << "\n";
        });
    InterruptWatch interrupts(it->first);
    gInterrupts = &interrupts;
    int status = 1;
    {
        const movlark::CurrentTask::Scope task(interrupts.token());
        try {
            // argc is at least 2 here, so with no further words this is a valid empty range.
            Args args(std::vector<std::string>(argv + 2, argv + argc), it->second.flagNames);
            status = it->second.run(args);
        } catch (const UsageError& e) {
            std::cerr << "movlark-dev " << it->first << ": " << e.what() << "\nusage: " << it->second.usage
                      << "\n";
            status = 2;
        } catch (const std::exception& e) {
            // After an interrupt the exception text is left out, because the cancelled line below
            // reports the outcome.
            if (!interrupts.interrupted())
                std::cerr << "movlark-dev " << it->first << ": " << e.what() << "\n";
            status = 1;
        }
    }
    // A command that finished despite Ctrl-C did its work; one that failed was cancelled.
    if (status != 0 && interrupts.interrupted()) {
        std::cerr << "movlark-dev " << it->first << ": cancelled\n";
        status = 130;
    }
    // Cleared before interrupts is destroyed, so renewInterruptToken cannot reach a dead object.
    gInterrupts = nullptr;
    return status;
}
