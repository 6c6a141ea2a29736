#include "support/qt/QtEvents.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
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

void clickOn(QWidget* control, const QPoint& local) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
    QPointer<QWidget> watched(control);
    QPoint target;
    // Layout requests are posted events: a label whose text just changed moves its neighbours
    // only when they run. Settle them, point, and point again if the control moved meanwhile.
    // Moving the pointer is no input the windows act on; the click is sent once.
    for (int attempt = 0; attempt < 3 && watched; ++attempt) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        target = watched->mapToGlobal(local);
        xdotool({"mousemove", std::to_string(target.x()), std::to_string(target.y())}, 0);
        processEventsUntil([&] { return !watched || watched->underMouse(); }, 2000);
        if (!watched || watched->mapToGlobal(local) == target) break;
    }
    ASSERT_TRUE(watched) << "the control went away before the click";
    xdotool({"click", "1"});
}

void click(QWidget* control) {
    ASSERT_NE(control, nullptr);
    clickOn(control, control->rect().center());
}

void click(QWidget* window, const char* objectName) {
    auto* control = window->findChild<QWidget*>(objectName);
    ASSERT_NE(control, nullptr) << objectName;
    clickOn(control, control->rect().center());
}

bool waitUntilActive(const QWidget* window, int milliseconds) {
    // Qt counts a window active once the server's focus reached it. The window manager's
    // focusing of a newly shown window can lose to a focus change of its own on a loaded
    // machine; asking again (as a pager would) gets it there.
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    return processEventsUntil(
        [&] {
            if (!window) return false;
            if (window->isActiveWindow()) return true;
            if (sinceAsked.elapsed() >= 1000 && window->isVisible()) {
                const_cast<QWidget*>(window)->activateWindow();
                sinceAsked.restart();
            }
            return false;
        },
        milliseconds);
}

} // namespace movlark::test
