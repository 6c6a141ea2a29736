#include "support/qt/QtEvents.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <future>

namespace movlark::test {

void processEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool processEventsUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (condition()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

void xdotool(std::vector<std::string> args, int settleMilliseconds) {
    args.insert(args.begin(), requireProgram("xdotool", "xdotool").string());
    auto done = std::async(std::launch::async, [args] { return runProgram(args); });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const RunResult result = done.get();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    processEventsFor(settleMilliseconds);
}

} // namespace movlark::test
