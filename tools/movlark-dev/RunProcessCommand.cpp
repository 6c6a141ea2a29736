#include "Command.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/ProcessRunner.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Writes all of `bytes`; a reader that went away (EPIPE, SIGPIPE being ignored) drops the rest.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Runs a program the way every child of ours runs, streaming its output through, and reports
// how it ended on the last line of standard error.
int runRunProcess(const Args& args) {
    // As in the MCP host: a closed reader is an error to us, not a signal; the child still gets
    // the default.
    ::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string>& words = args.positional();
    auto separator = std::find(words.begin(), words.end(), "--");
    std::vector<std::string> argv(separator == words.end() ? words.begin() : separator + 1, words.end());
    if (argv.empty()) throw UsageError("missing ARGV");

    ProcessOptions options;
    options.timeLimitSeconds = args.numberOr("timeout", 10);
    options.onStandardOutput = [](std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); };
    options.onStandardError = [](std::string_view bytes) { writeAll(STDERR_FILENO, bytes); };
    options.isCancelled = [] { return CurrentTask::isCancelled(); };

    ProcessResult result;
    try {
        result = ProcessRunner::run(argv, options);
    } catch (const ProcessStartError& error) {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    }
    if (result.timedOut)
        std::cerr << "timeout\n";
    else if (result.cancelled)
        std::cerr << "cancelled\n";
    else if (result.signal)
        std::cerr << "signal " << *result.signal << "\n";
    else
        std::cerr << "exit " << result.exitCode.value_or(-1) << "\n";
    return 0;
}

const Registration registration({"run-process",
                                 "run-process [--timeout S] -- ARGV…   (child output through; last stderr "
                                 "line: exit N, signal N or timeout)",
                                 {},
                                 runRunProcess});

} // namespace
} // namespace movlark::dev
