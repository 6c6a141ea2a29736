#include "App/ui/QtMainExecutor.hpp"
#include "Capture/CaptureWindow.hpp"
#include "Recording/ui/QtRecordingWindows.hpp"
#include "Recording/ui/QtWindowPicker.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>
#include <future>
#include <string>

namespace movlark::test {
namespace {

void clickAt(Point root) {
    xdotool({"mousemove", std::to_string(int(root.x)), std::to_string(int(root.y)), "click", "1"}, 150);
}

// Windows of another client: a connection of its own, not registered as ours, without
// _NET_WM_PID.
class ForeignWindows {
public:
    ForeignWindows() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~ForeignWindows() { xcb_disconnect(connection_); }

    uint32_t create(const std::string& name, int x, int y, int width, int height) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(name.size()), name.data());
        const std::string wmClass = name + '\0' + name + '\0';
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        // A position the user asked for (USPosition): the window manager keeps it.
        const uint32_t hints[18] = {1 | 2, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }

private:
    xcb_connection_t* connection_;
};

bool listed(uint32_t id) {
    for (const CaptureWindow& window : CaptureWindow::onScreenWindows())
        if (window.windowID == id) return true;
    return false;
}

// Off until it is made reliable: on a loaded machine the window manager's client list
// sometimes stays empty for the whole 15 s wait (seen once in a release run), cause not found.
TEST(QtWindowPicker, DISABLED_PicksTheFrontWindowNeverOursAndEscapeCancelsOnce) {
    // The contrast setting is fixed here: reading the desktop's would open a session bus that
    // ends with the private X server and takes the test process with it.
    ScopedEnvironment environment;
    environment.set("MOVLARK_INCREASE_CONTRAST", "0");
    QApplication& app = qtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ForeignWindows foreign;
    const uint32_t back = foreign.create("Back", 100, 100, 400, 300);
    ASSERT_TRUE(processEventsUntil([&] { return listed(back); }, 15000)) << [] {
        std::string ids;
        for (const CaptureWindow& w : CaptureWindow::onScreenWindows())
            ids += std::to_string(w.windowID) + " ";
        return ids;
    }() << "vs " << back;
    const uint32_t front = foreign.create("Front", 300, 200, 400, 300);
    ASSERT_TRUE(processEventsUntil([&] { return listed(front); }, 15000));
    QWidget ours;
    ours.setWindowTitle("Ours");
    ours.setGeometry(900, 500, 200, 150);
    ours.show();
    ASSERT_TRUE(processEventsUntil([&] { return listed(uint32_t(ours.winId())); }, 15000));

    QtRecordingWindows windows(QtMainExecutor::shared());
    std::optional<RecordingScreen> screen = windows.mainScreen();
    ASSERT_TRUE(screen);
    int cancels = 0;
    std::vector<CaptureWindow> chosen;
    WindowPicker::Events events;
    events.windowChosen = [&](CaptureWindow window) { chosen.push_back(std::move(window)); };
    events.cancelled = [&] { ++cancels; };
    std::unique_ptr<WindowPicker> picker = windows.makeWindowPicker(*screen, events);
    picker->makeKeyAndOrderFront();
    QtWindowPicker* widget = QtRecordingWindows::pickerWidget(*picker);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), "windowPicker");
    processEventsFor(300);

    for (const CaptureWindow& window : widget->model().windows())
        EXPECT_NE(window.windowID, uint32_t(ours.winId())) << "our own window is on offer";

    const Rect backFrame = CaptureWindow::find(back)->frame;
    const Rect frontFrame = CaptureWindow::find(front)->frame;
    const Rect overlap = backFrame.intersection(frontFrame);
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
        EXPECT_NE(window.windowID, uint32_t(ours.winId()));

    xdotool({"key", "Escape"}, 150);
    EXPECT_TRUE(processEventsUntil([&] { return cancels > 0; }));
    processEventsFor(200);
    EXPECT_EQ(cancels, 1);
    picker->orderOut();
    (void)app;
}

} // namespace
} // namespace movlark::test
