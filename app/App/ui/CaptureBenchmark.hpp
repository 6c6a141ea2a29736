#pragma once

#include "App/CaptureBenchmarkOptions.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// One complete screen capture and GIF encode inside the running application, without any window,
// for automated tests: started by "--uitesting-capture-benchmark=<seconds>" together with
// "--uitesting" on the process's command line. It prints "MOVLARK_BENCH: " lines (start, a sample
// every 0.1 s with the resident memory, captured, result) and ends the process: 0 when the encode
// succeeded, 1 for any other ending, 2 for bad arguments.
class CaptureBenchmark {
public:
    using Options = CaptureBenchmarkOptions;

    // Returns at once. Not requested (or no "--uitesting" in the process's own command line):
    // nothing. Bad arguments: the bad-arguments line and exit status 2 before anything else runs.
    // Otherwise the run starts on a thread of its own and the launch carries on; the process
    // exits from that thread when the run ends.
    static void runIfRequested(const std::vector<std::string>& args);

    static bool isRequested(const std::vector<std::string>& args) {
        return CaptureBenchmarkOptions::isRequested(args);
    }
    static std::optional<Options> options(const std::vector<std::string>& args) {
        return CaptureBenchmarkOptions::parse(args);
    }
    static std::optional<Rect> parseRegion(std::string_view text) {
        return CaptureBenchmarkOptions::parseRegion(text);
    }

    // "MOVLARK_BENCH: <line>" on standard output, flushed; with `log` also to the system log.
    static void emit(std::string_view line, bool log);
};

} // namespace movlark
