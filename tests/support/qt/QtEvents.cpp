#include "support/qt/QtEvents.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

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

void clickAt(const QPoint& global) {
    xdotool({"mousemove", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
}

void click(QWidget* control) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
    clickAt(control->mapToGlobal(control->rect().center()));
}

void click(QWidget* window, const char* objectName) {
    auto* control = window->findChild<QWidget*>(objectName);
    ASSERT_NE(control, nullptr) << objectName;
    ASSERT_TRUE(control->isVisible()) << objectName;
    clickAt(control->mapToGlobal(control->rect().center()));
}

bool waitUntilActive(const QWidget* window, int milliseconds) {
    return processEventsUntil([window] { return window && window->isActiveWindow(); }, milliseconds);
}

} // namespace movlark::test
