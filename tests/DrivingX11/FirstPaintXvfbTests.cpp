// Waiting for an application's first drawing into a window it has mapped, on a private X server:
// windows of this test stand in for the application, drawn into from another connection.
#include "Driving/FirstPaint.hpp"
#include "Platform/X11Connection.hpp"
#include "Types/Geometry.hpp"

#include "support/XvfbSession.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A mapped 240x160 window filled with black by the server, as a toolkit's window is before the
// toolkit draws; with a 60x40 black child at (20, 20) when asked, as xterm draws into a child.
struct UndrawnWindow {
    X11Connection& x;
    xcb_window_t id = 0;
    xcb_window_t child = 0;

    UndrawnWindow(X11Connection& connection, bool withChild) : x(connection) {
        id = create(x.root(), 100, 100, 240, 160);
        if (withChild) child = create(id, 20, 20, 60, 40);
        xcb_map_window(x.get(), id);
        x.sync();
    }
    xcb_window_t create(xcb_window_t parent, int16_t left, int16_t top, uint16_t width, uint16_t height) {
        const xcb_window_t window = xcb_generate_id(x.get());
        // Past the window manager, which may still be starting: it has no part in this.
        const uint32_t values[] = {x.screen().black_pixel, 1};
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, parent, left, top, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (parent != x.root()) xcb_map_window(x.get(), window);
        return window;
    }
    bool viewable() const {
        auto attributes = fetchReply(x.get(), xcb_get_window_attributes_reply,
                                     xcb_get_window_attributes(x.get(), id));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
};

// Fills a rectangle of `window` in white through a connection of its own, as another program would.
void drawInto(xcb_window_t window) {
    X11Connection painter;
    const xcb_gcontext_t gc = xcb_generate_id(painter.get());
    const uint32_t white = painter.screen().white_pixel;
    xcb_create_gc(painter.get(), gc, window, XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t rectangle{5, 5, 30, 20};
    xcb_poly_fill_rectangle(painter.get(), window, gc, 1, &rectangle);
    painter.sync();
}

class FirstPaintWait : public XvfbTest {};

// The wait ends with the drawing, whether it came before the wait (one look at the pixels), while
// it runs (the server's report) or into a window inside the watched one; a window nobody draws
// into only shows what the server filled it with and ends the wait when the time runs out.
TEST_F(FirstPaintWait, EndsWithTheFirstDrawing) {
    struct Row {
        std::string what;
        bool withChild;
        std::function<void(UndrawnWindow&)> before;  // done before the wait starts
        std::function<void(UndrawnWindow&)> meanwhile; // done 0.3 s into the wait, unless empty
        std::chrono::milliseconds timeout;
        bool painted;
    };
    const std::vector<Row> rows = {
        {"drawn before the wait", false, [](UndrawnWindow& w) { drawInto(w.id); }, {}, 20s, true},
        {"drawn while it waits", false, {}, [](UndrawnWindow& w) { drawInto(w.id); }, 20s, true},
        {"a child drawn while it waits", true, {}, [](UndrawnWindow& w) { drawInto(w.child); }, 20s, true},
        {"never drawn", false, {}, {}, 600ms, false},
    };
    X11Connection x;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UndrawnWindow window(x, row.withChild);
        ASSERT_TRUE(window.viewable());
        if (row.before) row.before(window);
        std::atomic<bool> drawn = false;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point paintedAt{};
        std::thread painter([&] {
            if (!row.meanwhile) return;
            std::this_thread::sleep_for(300ms);
            drawn = true;
            row.meanwhile(window);
            paintedAt = std::chrono::steady_clock::now();
        });
        const bool painted = FirstPaint::wait(window.id, row.timeout);
        const auto ended = std::chrono::steady_clock::now();
        const bool drawnWhenItEnded = drawn;
        painter.join();
        auto sinceStart = [&](std::chrono::steady_clock::time_point at) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count()) + " ms";
        };
        // What a wrong answer needs to be understood: when the drawing reached the server, and
        // whether the window shows it now.
        const std::optional<bool> oneColourNow = FirstPaint::showsOneColour(window.id, Rect{100, 100, 240, 160});
        auto attributes = fetchReply(x.get(), xcb_get_window_attributes_reply,
                                     xcb_get_window_attributes(x.get(), window.id));
        const char* mapState = !attributes                                            ? "gone"
                               : attributes->map_state == XCB_MAP_STATE_VIEWABLE   ? "viewable"
                               : attributes->map_state == XCB_MAP_STATE_UNVIEWABLE ? "mapped, not viewable"
                                                                                   : "unmapped";
        EXPECT_EQ(painted, row.painted)
            << "the wait ended after " << sinceStart(ended) << "; the drawing was done "
            << (paintedAt == std::chrono::steady_clock::time_point{} ? std::string("never") : "after " + sinceStart(paintedAt))
            << "; the window shows " << (!oneColourNow ? "nothing readable" : *oneColourNow ? "one colour" : "the drawing")
            << " now and is " << mapState;
        if (row.meanwhile) EXPECT_TRUE(drawnWhenItEnded) << "the wait ended before anything was drawn";
        xcb_destroy_window(x.get(), window.id);
        x.sync();
    }
}

// A window that goes away, or was never there, ends the wait without a drawing.
TEST_F(FirstPaintWait, AWindowThatGoesAwayEndsTheWait) {
    X11Connection x;
    UndrawnWindow window(x, false);
    ASSERT_TRUE(window.viewable());
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms);
        X11Connection other;
        xcb_destroy_window(other.get(), window.id);
        other.sync();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FirstPaint::wait(window.id, 60s));
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the wait went on after the window was gone";

    EXPECT_FALSE(FirstPaint::wait(window.id, 60s));
}

} // namespace
} // namespace movlark::test
