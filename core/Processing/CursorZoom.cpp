/*
 * Cuts a window out of each frame and slides it after the cursor. The window's top-left corner is
 * carried from one frame to the next, so frames have to be planned in order and each position
 * depends on the earlier ones. Planning loads the pictures for their sizes alone; the draw
 * functions later call cutOut with the whole-pixel corner settled here.
 */
#include "Processing/CursorZoom.hpp"

#include "Processing/FrameDelay.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace movlark {

namespace {

// Clamps to [0, upper]; a value that is not a number counts as 0.
double clampWindow(double value, double upper) {
    if (std::isnan(value)) value = 0;
    // A negative upper limit, from a picture smaller than the window, also gives 0.
    return std::max(0.0, std::min(upper, value));
}

// The w × h rectangle of `image` whose top-left corner is (x, y) frame pixels from its top-left;
// no image when it does not lie inside.
Image cutOut(const Image& image, int x, int y, int w, int h) {
    if (!image || w < 1 || h < 1 || x < 0 || y < 0 || x + w > image.width() || y + h > image.height())
        return {};
    // A window covering the whole picture returns it without copying pixels.
    if (x == 0 && y == 0 && w == image.width() && h == image.height()) return image;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * Image::kBytesPerPixel;
    std::vector<uint8_t> pixels(rowBytes * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row)
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(row),
                    image.row(y + row) + static_cast<std::size_t>(x) * Image::kBytesPerPixel, rowBytes);
    return Image::adopt(w, h, std::move(pixels));
}

} // namespace

// A zoomSize of 640 with a 1920 × 1080 source gives a height of 360. The product is taken in
// double, so it cannot overflow an int.
CursorZoom::CursorZoom(const Rect& windowFrame, double scaleFactor, int zoomSize, int padding,
                       int sourceWidth, int sourceHeight)
    : mapper_{windowFrame, scaleFactor}, zoomWidth_(zoomSize),
      zoomHeight_(sourceWidth > 0
                      ? static_cast<int>(static_cast<double>(zoomSize) * sourceHeight / sourceWidth)
                      : zoomSize),
      padding_(padding) {}

CursorZoom::ControlPoint CursorZoom::interpolatePosition(double t, const std::vector<ControlPoint>& points) {
    if (t <= points.front().timestamp) return points.front();
    if (t >= points.back().timestamp) return points.back();
    // The segment ends at the first point at or after t.
    std::size_t end = points.size() - 1;
    // A t equal to an inner point picks the segment ending there, whereas CursorSmoother picks the
    // one starting there.
    for (std::size_t j = 1; j < points.size(); ++j) {
        if (points[j].timestamp >= t) {
            end = j;
            break;
        }
    }
    return MouseTrack::catmullRom(points, end - 1, t);
}

std::vector<PlannedFrame> CursorZoom::plan(const std::vector<TimestampedFrame>& frames,
                                           const FramePictures& pictures,
                                           const std::vector<InputEvent>& events, int fps) const {
    const double defaultDelay = 1.0 / fps;
    const std::vector<ControlPoint> points = MouseTrack::controlPoints(events);

    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    // This early return also protects the pictures(0) and points.front() calls below, which need
    // at least one of each.
    if (points.size() < 2 || frames.empty()) {
        for (std::size_t i = 0; i < frames.size(); ++i)
            out.push_back({i, frameDelay(frames, i, defaultDelay), std::nullopt, {}});
        return out;
    }

    // The window follows the cursor within each frame's own size, so the sizes are read here (one
    // picture at a time).
    const Rect& windowFrame = mapper_.windowFrame;
    const double scale = mapper_.scaleFactor;
    Image picture = pictures(0);
    const int firstWidth = picture.width();
    const int firstHeight = picture.height();
    // The size comes from the first picture and stays the same for every frame, limited so that it
    // fits that picture.
    const double zw = std::min(firstWidth, zoomWidth_);
    const double zh = std::min(firstHeight, zoomHeight_);

    // The window starts centred on the first mouse position: a cursor at 1000 in a 1920-pixel
    // frame with a 640-pixel window gives x = 680.
    double x = clampWindow((points.front().x - windowFrame.x) * scale - zw / 2, firstWidth - zw);
    double y = clampWindow((points.front().y - windowFrame.y) * scale - zh / 2, firstHeight - zh);

    // Capped at half the window so the two opposite limits cannot cross. A 100-pixel window with
    // padding 80 gets a margin of 50, which keeps the cursor centred until the frame's edge stops
    // the window.
    const double marginX = std::min(zw / 2, static_cast<double>(padding_));
    const double marginY = std::min(zh / 2, static_cast<double>(padding_));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TimestampedFrame& frame = frames[i];
        if (i > 0) picture = pictures(i);
        const ControlPoint position = interpolatePosition(frame.timestamp, points);
        const Point cursor = mapper_.screenToFramePixel(position.x, position.y);

        if (cursor.y > y + zh - marginY) y = cursor.y - zh + marginY;
        if (cursor.y < y + marginY) y = cursor.y - marginY;
        // With x = 100, a width of 640 and a margin of 50, a cursor at 720 passes the limit of 690
        // and moves x to 130.
        if (cursor.x > x + zw - marginX) x = cursor.x - zw + marginX;
        if (cursor.x < x + marginX) x = cursor.x - marginX;
        // The clamp follows the margin steps because the frame's edge outranks the margin. The
        // truncated value is also the next frame's starting point, so the window rests on whole
        // pixels.
        x = std::trunc(clampWindow(x, picture.width() - zw));
        y = std::trunc(clampWindow(y, picture.height() - zh));

        out.push_back({i, frameDelay(frames, i, defaultDelay), std::nullopt,
                       [left = static_cast<int>(x), top = static_cast<int>(y), width = static_cast<int>(zw),
                        height = static_cast<int>(zh)](const Image& image) {
                           Image window = cutOut(image, left, top, width, height);
                           // When the window does not fit inside the picture, the frame is shown
                           // uncut.
                           return window ? window : image;
                       }});
    }
    return out;
}

} // namespace movlark
