#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace movlark::dev {

// Thrown for bad command-line use: main prints the message and exits 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Arguments after the subcommand name: positional words and "--name value" / "--flag" options;
// a lone "--" and every word after it are positional.
class Args {
public:
    Args(std::vector<std::string> words, std::vector<std::string> flagNames);

    const std::vector<std::string>& positional() const { return positional_; }
    std::string positionalAt(std::size_t i, const std::string& what) const;
    bool flag(const std::string& name) const;
    std::optional<std::string> option(const std::string& name) const;
    std::string required(const std::string& name) const;
    std::string optionOr(const std::string& name, const std::string& fallback) const;
    long long integer(const std::string& name) const;
    long long integerOr(const std::string& name, long long fallback) const;
    double number(const std::string& name) const;
    double numberOr(const std::string& name, double fallback) const;
    // "WxH" → {W, H}, both positive.
    std::pair<int, int> size(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> options_;
    std::vector<std::string> flags_;
};

struct Command {
    std::string name;
    std::string usage;                   // one line, shown by "movlark-dev help"
    std::vector<std::string> flagNames;  // options that take no value (e.g. "diff", "lossless")
    std::function<int(const Args&)> run; // returns the exit status
};

// Ctrl-C (SIGINT) while a subcommand runs cancels it: main runs every command with a stop token
// installed as the thread's current task (CurrentTask), and the signal requests that stop. Work
// that checks CurrentTask gives up and removes its part file; when the command then fails, main
// reports "cancelled" and exits 130. A second Ctrl-C while the stop is pending ends the process
// at once.
//
// A command that gives Ctrl-C a meaning of its own (record-screen: stop recording, then write)
// calls this once it has acted on the first one: it returns a fresh token for the next stage,
// which the next Ctrl-C stops in the same way. Install it with CurrentTask::Scope.
std::stop_token renewInterruptToken();

// Waits `seconds`, or less when the current task is cancelled first (Ctrl-C); true when the whole
// time passed.
bool waitUnlessCancelled(double seconds);

// Each subcommand's source file registers itself with a static Registration.
void registerCommand(Command command);
struct Registration {
    explicit Registration(Command command) { registerCommand(std::move(command)); }
};

} // namespace movlark::dev
