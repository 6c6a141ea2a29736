/*
 * Starts xev, reads the window number from its output, and only then checks visibility and focus
 * by that number. The lines read on the way are used up and do not reach later readLine() calls.
 */
#include "support/XevWindow.hpp"

#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"

#include <regex>
#include <stdexcept>

namespace movlark::test {

namespace {

std::vector<std::string> xevCommand(const XevWindow::Options& options) {
    // env and stdbuf each replace themselves with the next program, so the child ends up being xev
    // itself. Without stdbuf its lines would sit in a buffer, since it writes to a pipe.
    std::vector<std::string> argv{requireProgram("env", "coreutils").string(), "LC_ALL=C.UTF-8",
                                  requireProgram("stdbuf", "coreutils").string(), "-oL",
                                  requireProgram("xev", "x11-utils").string(), "-geometry", options.geometry};
    for (const std::string& mask : options.events)
        argv.insert(argv.end(), {"-event", mask});
    return argv;
}

} // namespace

XevWindow::XevWindow(Options options) : process_(xevCommand(options)) {
    using namespace std::chrono_literals;
    // xev names its window before it maps it.
    static const std::regex header(R"(Outer window is 0x([0-9a-f]+))");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // "Outer window is 0x200001" gives 2097153; 0 means not found yet.
    while (!window_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        auto line = process_.readLine(left);
        if (!line) break;
        std::smatch match;
        if (std::regex_search(*line, match, header))
            window_ = static_cast<uint32_t>(std::stoul(match[1], nullptr, 16));
    }
    // process_ is already built, so throwing from here on still runs its destructor, which stops
    // xev.
    if (!window_) throw std::runtime_error("xev did not open its window");
    if (!eventually([&] { return isViewable(window_); }, 30s))
        throw std::runtime_error("xev's window was not mapped; " + describeKeyboardFocus());
    if (options.focused && !activateWindow(window_))
        throw std::runtime_error("xev's window did not get the keyboard focus; " + describeKeyboardFocus());
}

} // namespace movlark::test
