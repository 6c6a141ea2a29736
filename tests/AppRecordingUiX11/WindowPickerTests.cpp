#include "Shell/ui/QtMainExecutor.hpp"
#include "Capture/CaptureWindow.hpp"
#include "Recording/ui/QtRecordingWindows.hpp"
#include "Recording/ui/QtWindowPicker.hpp"
#include "support/ForeignWindow.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstring>
#include <future>
#include <string>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

void clickAt(Point root) {
    xdotool({"mousemove", std::to_string(int(root.x)), std::to_string(int(root.y)), "click", "1"}, 150);
}

// The window as X reports it once it is mapped and viewable.
std::optional<CaptureWindow> onScreen(uint32_t id) {
    std::optional<CaptureWindow> window;
    processEventsUntil([&] { return (window = CaptureWindow::find(id)) && window->isOnScreen; }, 15000);
    return window;
}

TEST(QtWindowPicker, PicksTheFrontWindowNeverOursAndEscapeCancelsOnce) {
    QApplication& app = qtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // Painted by another process: neither our connection nor our pid.
    const ForeignWindow backWindowProcess =
        ForeignWindow::open("255,255,255", "100,100,400,300", {"--title", "Back"});
    const ForeignWindow frontWindowProcess =
        ForeignWindow::open("255,255,255", "300,200,400,300", {"--title", "Front"});
    const uint32_t back = backWindowProcess.id, front = frontWindowProcess.id;
    QWidget ours;
    ours.setWindowTitle("Ours");
    ours.setGeometry(900, 500, 200, 150);
    ours.show();
    const uint32_t oursID = uint32_t(ours.winId());
    // The windows are looked up one by one rather than through the window manager's client
    // list, whose updates can lag far behind on a loaded machine; ours is offered first so the
    // picker has to leave it out itself.
    std::optional<CaptureWindow> backWindow = onScreen(back), frontWindow = onScreen(front),
                                 oursWindow = onScreen(oursID);
    ASSERT_TRUE(backWindow && frontWindow && oursWindow);
    const QtWindowPicker::WindowSource source = [&] {
        return std::vector<CaptureWindow>{*oursWindow, *frontWindow, *backWindow};
    };

    QtRecordingWindows windows(QtMainExecutor::shared());
    std::optional<RecordingScreen> screen = windows.mainScreen();
    ASSERT_TRUE(screen);
    int cancels = 0;
    std::vector<CaptureWindow> chosen;
    WindowPicker::Events events;
    events.windowChosen = [&](CaptureWindow window) { chosen.push_back(std::move(window)); };
    events.cancelled = [&] { ++cancels; };
    auto picker = std::make_unique<QtWindowPicker>(*screen, events, source);
    picker->makeKeyAndOrderFront();
    QtWindowPicker* widget = picker.get();
    EXPECT_EQ(widget->objectName(), "windowPicker");
    processEventsFor(300);

    ASSERT_EQ(widget->model().windows().size(), 2u);
    for (const CaptureWindow& window : widget->model().windows())
        EXPECT_NE(window.windowID, oursID) << "our own window is on offer";

    const Rect overlap = backWindow->frame.intersection(frontWindow->frame);
    ASSERT_FALSE(overlap.isEmpty()) << "the window manager placed the windows apart";
    clickAt({overlap.midX(), overlap.midY()});
    ASSERT_TRUE(processEventsUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.back().windowID, front);

    // A click on our window picks nothing of ours: nothing where no foreign window lies under it.
    const QRect oursFrame = ours.frameGeometry();
    const Point oursCentre{double(oursFrame.center().x()), double(oursFrame.center().y())};
    chosen.clear();
    clickAt(oursCentre);
    processEventsFor(300);
    for (const CaptureWindow& window : chosen)
        EXPECT_NE(window.windowID, oursID);

    xdotool({"key", "Escape"}, 150);
    EXPECT_TRUE(processEventsUntil([&] { return cancels > 0; }));
    processEventsFor(200);
    EXPECT_EQ(cancels, 1);
    picker->detach();
    picker->orderOut();
    (void)app;
}

} // namespace
} // namespace movlark::test
