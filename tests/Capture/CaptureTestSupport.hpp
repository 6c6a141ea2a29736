#pragma once

#include "Platform/X11Connection.hpp"
#include "Types/Image.hpp"
#include "support/Eventually.hpp"
#include "support/ForeignWindow.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace movlark::test {

using namespace std::chrono_literals;

// An override-redirect window of this process, filled with one colour, created on a connection
// of ours: exactly the kind of window recordings must leave out.
class OwnWindow {
public:
    OwnWindow(int x, int y, int width, int height, uint32_t rgb)
        : connection_(std::make_unique<X11Connection>()) {
        xcb_connection_t* c = connection_->get();
        window_ = xcb_generate_id(c);
        uint32_t values[] = {rgb, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_->root(), static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection_->screen().root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, window_);
        connection_->sync();
    }
    ~OwnWindow() {
        xcb_destroy_window(connection_->get(), window_);
        connection_->sync();
    }
    uint32_t id() const { return window_; }

private:
    std::unique_ptr<X11Connection> connection_;
    uint32_t window_ = 0;
};

// R, G, B of one pixel.
inline std::array<int, 3> rgbAt(const Image& image, int x, int y) {
    auto p = image.pixelBGRA(x, y);
    return {p[2], p[1], p[0]};
}

// Pixels of the image within `tolerance` of the colour.
inline int countColor(const Image& image, const std::array<int, 3>& color, int tolerance = 8) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(rgbAt(image, x, y), color, tolerance);
    return count;
}

} // namespace movlark::test
