#include "Platform/X11CaptureStream.hpp"

#include "Platform/FrameMemoryReserve.hpp"
#include "Platform/Log.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11Grabber.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace movlark {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int kMaxSide = 32767;                  // X coordinates are 16-bit
constexpr int64_t kMaxPixels = int64_t{1} << 28; // 1 GiB of BGRA per frame
constexpr int kMaxFps = 1000;
// Frames' worth of memory kept ready: enough to ride out a burst of changes.
constexpr std::size_t kReservedFrames = 6;
constexpr std::size_t kReserveWorkers = 2;

// The frame is the source pixel for pixel when the output is the source's size truncated
// (and made even): only the last pixel or two of a row or column are left out.
bool isPixelForPixel(double sourceSize, int outputSize) {
    return sourceSize >= outputSize && sourceSize < outputSize + 2;
}

// Does `view` show the same picture as `image`? Rows are compared whole (the inner loop has no
// early exit, so the compiler vectorises it); the first differing row ends the comparison.
bool samePicture(const PixelView& view, const Image& image) {
    if (!image || image.width() != view.width || image.height() != view.height) return false;
    const uint32_t alphaMask = view.opaque ? kOpaque : 0;
    for (int y = 0; y < view.height; ++y) {
        const auto* a =
            reinterpret_cast<const uint32_t*>(view.data + static_cast<std::size_t>(y) * view.stride);
        const auto* b = reinterpret_cast<const uint32_t*>(image.row(y));
        uint32_t difference = 0;
        for (int x = 0; x < view.width; ++x)
            difference |= (a[x] | alphaMask) ^ b[x];
        if (difference) return false;
    }
    return true;
}

// The frame as an Image, its pixels copied once into `memory` (exactly width × height × 4 bytes,
// already touched), with the alpha of an opaque view set to 255 on the way.
Image imageOf(const PixelView& view, std::vector<uint8_t> memory) {
    const uint32_t alphaMask = view.opaque ? kOpaque : 0;
    for (int y = 0; y < view.height; ++y) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(view.data + static_cast<std::size_t>(y) * view.stride);
        auto* dst = reinterpret_cast<uint32_t*>(memory.data()) + static_cast<std::size_t>(y) * view.width;
        for (int x = 0; x < view.width; ++x)
            dst[x] = src[x] | alphaMask;
    }
    return Image::adopt(view.width, view.height, std::move(memory));
}

// Nearest-pixel scaling of `source` (a rectangle in the view's own pixel space, fractional
// edges allowed) to width × height.
PixelView resample(const PixelView& view, const Rect& source, int width, int height,
                   std::vector<uint8_t>& into) {
    into.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = std::clamp(
            static_cast<int>(std::floor(source.x + (x + 0.5) * source.width / width)), 0, view.width - 1);
    for (int y = 0; y < height; ++y) {
        int sy = std::clamp(static_cast<int>(std::floor(source.y + (y + 0.5) * source.height / height)), 0,
                            view.height - 1);
        const auto* src =
            reinterpret_cast<const uint32_t*>(view.data + static_cast<std::size_t>(sy) * view.stride);
        auto* dst = reinterpret_cast<uint32_t*>(into.data()) + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            dst[x] = src[columns[static_cast<std::size_t>(x)]];
    }
    return PixelView{into.data(), width, height, width * 4, view.opaque};
}

} // namespace

double X11CaptureStream::uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

X11CaptureStream::X11CaptureStream(Configuration configuration, FrameHandler handler)
    : configuration_(std::move(configuration)), handler_(std::move(handler)) {}

X11CaptureStream::~X11CaptureStream() {
    stop();
}

void X11CaptureStream::validate() const {
    const Configuration& c = configuration_;
    if (c.fps <= 0 || c.fps > kMaxFps)
        throw std::invalid_argument("cannot capture at " + std::to_string(c.fps) + " frames per second");
    if (c.outputWidth <= 0 || c.outputHeight <= 0 || c.outputWidth > kMaxSide || c.outputHeight > kMaxSide ||
        int64_t{c.outputWidth} * c.outputHeight > kMaxPixels)
        throw std::invalid_argument("cannot capture frames of " + std::to_string(c.outputWidth) + " x " +
                                    std::to_string(c.outputHeight) + " pixels");
    if (c.window == 0 && !c.sourceRect)
        throw std::invalid_argument("a screen capture needs a source rectangle");
    if (c.sourceRect) {
        const Rect& s = *c.sourceRect;
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !(s.width > 0) || !(s.height > 0) ||
            std::fabs(s.x) > kMaxSide || std::fabs(s.y) > kMaxSide || s.width > 2 * kMaxSide ||
            s.height > 2 * kMaxSide)
            throw std::invalid_argument("cannot capture that source rectangle");
    }
}

void X11CaptureStream::connect() {
    connection_ = std::make_unique<X11Connection>();
    grabber_ = std::make_unique<X11Grabber>(*connection_);
}

void X11CaptureStream::start() {
    if (thread_.joinable()) throw std::logic_error("the capture stream is already running");
    validate();
    connect();
    // A window that is gone or unmapped fails the start rather than record nothing.
    if (configuration_.window) grabber_->grabWindow(configuration_.window);
    memory_ =
        std::make_unique<FrameMemoryReserve>(static_cast<std::size_t>(configuration_.outputWidth) *
                                                 static_cast<std::size_t>(configuration_.outputHeight) * 4,
                                             kReservedFrames, kReserveWorkers);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Image X11CaptureStream::grabOnce(Configuration configuration) {
    configuration.fps = 1;
    X11CaptureStream stream(std::move(configuration), nullptr);
    stream.validate();
    stream.connect();
    return stream.grabFrame(false);
}

void X11CaptureStream::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        wake_.notify_all();
        thread_.join();
    }
    memory_.reset();
}

X11CaptureStream::Statistics X11CaptureStream::statistics() const {
    return Statistics{ticks_.load(), missedTicks_.load(), failedGrabs_.load(), framesKept_.load(),
                      static_cast<double>(threadCPUNanoseconds_.load()) / 1e9};
}

// Tick n is due at start + n / fps (integer nanoseconds, no drift). A tick that starts late
// still runs; slots whose successor is already due are skipped and counted as missed.
void X11CaptureStream::run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const int64_t fps = configuration_.fps;
    auto due = [&](int64_t n) { return start + std::chrono::nanoseconds(n * 1'000'000'000 / fps); };
    int64_t n = 0;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_until(lock, stop, due(n), [] { return false; });
        }
        if (stop.stop_requested()) break;
        const double tickAt = uptimeSeconds();
        try {
            tick();
            failingSince_.store(-1);
        } catch (const X11Error& error) {
            failedGrabs_.fetch_add(1, std::memory_order_relaxed);
            if (failingSince_.load() < 0) failingSince_.store(tickAt);
            if (xcb_connection_has_error(connection_->get())) {
                log::warning(std::string("MovlarkCore: X11CaptureStream: capture ended: ") + error.what());
                return;
            }
            if (!loggedFailure_) {
                log::info(std::string("MovlarkCore: X11CaptureStream: a grab failed: ") + error.what());
                loggedFailure_ = true;
            }
        }
        ticks_.fetch_add(1, std::memory_order_relaxed);
        timespec cpu{};
        if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            threadCPUNanoseconds_.store(int64_t{cpu.tv_sec} * 1'000'000'000 + cpu.tv_nsec,
                                        std::memory_order_relaxed);
        const auto now = Clock::now();
        ++n;
        while (due(n + 1) <= now) {
            ++n;
            missedTicks_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void X11CaptureStream::tick() {
    const double grabbedAt = uptimeSeconds();
    const bool forced = frameRequested_.exchange(false, std::memory_order_acq_rel);
    Image image = grabFrame(true, forced);
    if (!image) return;
    framesKept_.fetch_add(1, std::memory_order_relaxed);
    handler_(std::move(image), grabbedAt);
}

std::optional<double> X11CaptureStream::failingSince() const {
    const double since = failingSince_.load();
    if (since < 0) return std::nullopt;
    return since;
}

void X11CaptureStream::requestFrame() {
    frameRequested_.store(true, std::memory_order_release);
}

Image X11CaptureStream::grabFrame(bool onlyIfChanged, bool forced) {
    const Configuration& c = configuration_;
    PixelView view;
    Rect source;       // within the grabbed view
    PixelRect grabbed; // where the view lies: root or window-pixmap coordinates
    if (c.sourceRect) {
        const Rect& s = *c.sourceRect;
        grabbed.x = static_cast<int>(std::floor(s.x));
        grabbed.y = static_cast<int>(std::floor(s.y));
        bool exactW = isPixelForPixel(s.width, c.outputWidth),
             exactH = isPixelForPixel(s.height, c.outputHeight);
        grabbed.width = exactW ? c.outputWidth : static_cast<int>(std::ceil(s.x + s.width)) - grabbed.x;
        grabbed.height = exactH ? c.outputHeight : static_cast<int>(std::ceil(s.y + s.height)) - grabbed.y;
        source = Rect{exactW ? 0.0 : s.x - grabbed.x, exactH ? 0.0 : s.y - grabbed.y,
                      exactW ? double(c.outputWidth) : s.width, exactH ? double(c.outputHeight) : s.height};
        view = c.window ? grabber_->grabWindow(c.window, &grabbed) : grabber_->grabScreen(grabbed);
    } else {
        view = grabber_->grabWindow(c.window);
        grabbed = {0, 0, view.width, view.height};
        bool exactW = isPixelForPixel(view.width, c.outputWidth),
             exactH = isPixelForPixel(view.height, c.outputHeight);
        source = Rect{0, 0, double(exactW ? c.outputWidth : view.width),
                      double(exactH ? c.outputHeight : view.height)};
    }

    if (c.showCursor) {
        int originX = grabbed.x, originY = grabbed.y;
        if (c.window) {
            // The pointer is in root coordinates; the pixmap's origin is the window's outer corner.
            xcb_connection_t* conn = connection_->get();
            auto geometry = fetchReply(conn, xcb_get_geometry_reply, xcb_get_geometry(conn, c.window));
            auto where = fetchReply(conn, xcb_translate_coordinates_reply,
                                    xcb_translate_coordinates(conn, c.window, connection_->root(), 0, 0));
            if (geometry && where) {
                originX += where->dst_x - geometry->border_width;
                originY += where->dst_y - geometry->border_width;
            }
        }
        grabber_->drawCursor(view, originX, originY);
    }

    // Pixel for pixel: the output is the top-left of the view (same rows, possibly shorter).
    bool exact = source.x == 0 && source.y == 0 && source.width == c.outputWidth &&
                 source.height == c.outputHeight && view.width >= c.outputWidth &&
                 view.height >= c.outputHeight;
    PixelView frame = view;
    if (exact) {
        frame.width = c.outputWidth;
        frame.height = c.outputHeight;
    } else {
        frame = resample(view, source, c.outputWidth, c.outputHeight, resampled_);
    }
    if (onlyIfChanged && !forced && samePicture(frame, lastKept_)) return Image();
    const std::size_t bytes =
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4;
    std::vector<uint8_t> memory = memory_ ? memory_->take() : std::vector<uint8_t>();
    if (memory.size() != bytes) memory = FrameMemoryReserve::makeBuffer(bytes);
    Image image = imageOf(frame, std::move(memory));
    if (onlyIfChanged) lastKept_ = image;
    return image;
}

} // namespace movlark
