/*
 * Delivers a left click as three XTest requests, motion, press and release, after rounding the
 * point to root pixels. The connection is created lazily under the mutex and reused; an X11Error
 * discards it, so the following click begins with a new one.
 */
#include "Platform/X11PointClicker.hpp"

#include "Platform/Log.hpp"
#include "Platform/X11Connection.hpp"

#include <xcb/xtest.h>

#include <cmath>
#include <limits>

namespace movlark {

namespace {

constexpr uint8_t leftButton = 1;

// Nearest root pixel; none for a point no X coordinate can hold.
bool toRootPixel(double value, int16_t& pixel) {
    const double rounded = std::round(value);
    // Tested before the cast, since converting an out-of-range double to an integer is undefined.
    // NaN passes both comparisons as false, hence isfinite; 32767.4 rounds to 32767 and is
    // accepted, 32767.5 is not.
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int16_t>::min() ||
        rounded > std::numeric_limits<int16_t>::max())
        return false;
    pixel = static_cast<int16_t>(rounded);
    return true;
}

} // namespace

X11PointClicker::X11PointClicker() = default;
X11PointClicker::~X11PointClicker() = default;

void X11PointClicker::click(Point at) {
    int16_t x = 0, y = 0;
    if (!toRootPixel(at.x, x) || !toRootPixel(at.y, y)) {
        log::warning("MovlarkCore: click dropped: the point is outside the X "
                     "coordinate range");
        return;
    }
    // Held for the whole sequence, so two threads cannot interleave their motions and button
    // events.
    std::lock_guard lock(mutex_);
    try {
        if (!connection_) {
            auto connection = std::make_unique<X11Connection>();
            if (!connection->hasExtension(&xcb_test_id))
                throw X11Error("the X server offers no XTest extension");
            // Kept only once XTest is confirmed; otherwise the local connection is closed by the
            // throw.
            connection_ = std::move(connection);
        }
        xcb_connection_t* c = connection_->get();
        const xcb_window_t root = connection_->root();
        // Motion goes first because the button events carry no position and act wherever the
        // pointer is.
        connection_->check(
            xcb_test_fake_input_checked(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0),
            "XTest pointer motion");
        connection_->check(
            xcb_test_fake_input_checked(c, XCB_BUTTON_PRESS, leftButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
            "XTest button press");
        connection_->check(xcb_test_fake_input_checked(c, XCB_BUTTON_RELEASE, leftButton, XCB_CURRENT_TIME,
                                                       XCB_NONE, 0, 0, 0),
                           "XTest button release");
    } catch (const X11Error& error) {
        // A broken connection is opened afresh next time.
        connection_.reset();
        log::warning(std::string("MovlarkCore: click dropped: ") + error.what());
    }
}

} // namespace movlark
