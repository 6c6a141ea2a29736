#pragma once

#include "Platform/CaptureStatistics.hpp"
#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

#include <xcb/xproto.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace movlark {

class FrameMemoryReserve;
class X11Connection;
class X11Grabber;

// A running capture of the screen or of one window: its own X connection and one serial
// capture thread that grabs at most `fps` times a second on a fixed schedule and hands over a
// frame only when the picture differs from the last one handed over (so a still screen costs
// nothing and frames always arrive in time order).
class X11CaptureStream {
public:
    struct Configuration {
        // The window whose own contents are captured (its Composite pixmap, whatever covers
        // it); 0 captures the screen without this process's windows.
        xcb_window_t window = 0;
        // What to capture, in X pixels: root coordinates for the screen, coordinates of the
        // window's pixmap (outer top-left corner = 0,0) for a window. None: the whole window
        // as it is at each grab (screen captures always give one).
        std::optional<Rect> sourceRect;
        // Size of every frame. When it is the source's size truncated to even numbers the
        // frame is the source's top-left part, pixel for pixel; otherwise the source is scaled
        // to it (nearest pixel).
        int outputWidth = 0;
        int outputHeight = 0;
        int fps = 30;
        bool showCursor = false;
    };

    using Statistics = CaptureStatistics;

    // Called on the capture thread with a new picture and the host uptime (seconds, the steady
    // clock) at which it was grabbed. Must not call stop().
    using FrameHandler = std::function<void(Image image, double uptimeSeconds)>;

    X11CaptureStream(Configuration configuration, FrameHandler handler);
    ~X11CaptureStream();
    X11CaptureStream(const X11CaptureStream&) = delete;
    X11CaptureStream& operator=(const X11CaptureStream&) = delete;

    // Opens the connection, makes one trial grab (so a window that cannot be read fails here)
    // and starts the capture thread. Blocks for a round trip or two. Throws X11Error, or
    // std::invalid_argument for an fps or output size that cannot be captured.
    void start();

    // Stops the thread and waits for it; no frame is handed over once this returns. Idempotent.
    void stop();

    // Makes the next grab hand its frame over even when the picture has not changed (a resumed
    // recording wants the picture it resumes on, with its own time). Any thread.
    void requestFrame();

    Statistics statistics() const;

    // When the grabs began to fail, on the uptime clock (seconds), while every grab since has
    // failed: the window went away or was unmapped, and the picture handed over last is the last
    // one it showed. None while the grabs succeed. Any thread.
    std::optional<double> failingSince() const;

    // The steady clock in seconds: the "host uptime" of frame times.
    static double uptimeSeconds();

    // One frame of `configuration` (its fps is not used) on a connection of its own: a
    // screenshot. Throws like start(), and X11Error when the grab fails.
    static Image grabOnce(Configuration configuration);

private:
    void validate() const;
    void connect();
    void run(std::stop_token stop);
    void tick();
    // The next frame; with `onlyIfChanged`, no image when it shows what the last one did (unless
    // `forced`), and the frame becomes the one later grabs compare with.
    Image grabFrame(bool onlyIfChanged, bool forced = false);

    Configuration configuration_;
    FrameHandler handler_;
    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<X11Grabber> grabber_;
    std::unique_ptr<FrameMemoryReserve> memory_; // while running
    Image lastKept_;
    std::vector<uint8_t> resampled_;
    bool loggedFailure_ = false;

    std::mutex wakeMutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;

    std::atomic<bool> frameRequested_{false};
    std::atomic<double> failingSince_{-1}; // below 0: the last grab succeeded
    std::atomic<int64_t> ticks_{0}, missedTicks_{0}, failedGrabs_{0}, framesKept_{0},
        threadCPUNanoseconds_{0};
};

} // namespace movlark
