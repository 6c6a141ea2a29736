#pragma once

#include "Platform/PointClicker.hpp"

#include <memory>
#include <mutex>

namespace movlark {

class X11Connection;

// Clicks through the XTest extension: moves the pointer to the point, presses and releases the left button,
// and waits until the server has handled all three. Global display points are the root window's pixels on X11
// (every display reports one pixel per point).
//
// The connection to $DISPLAY is opened on the first click and kept. A click that cannot be delivered (no
// display, no XTest, a broken connection) is dropped and logged: the interface reports no errors. Safe to
// call from any thread; clicks are delivered one at a time.
class X11PointClicker : public PointClicker {
public:
    X11PointClicker();
    ~X11PointClicker() override;

    void click(Point at) override;

private:
    std::mutex mutex_;
    std::unique_ptr<X11Connection> connection_;
};

} // namespace movlark
