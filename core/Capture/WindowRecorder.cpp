/*
 * Turns a window and its optional crop into the settings that startCapture works from, and
 * remembers whether the plan was cropped so that isCropped() can answer later.
 */
#include "Capture/WindowRecorder.hpp"

#include "Capture/CaptureGeometry.hpp"
#include "Capture/DisplayScale.hpp"

namespace movlark {

void WindowRecorder::start(const CaptureWindow& window, int fps, bool showCursor, bool cursorSmoothing,
                           const std::optional<Rect>& cropRect, const std::optional<Rect>& windowSourceRect,
                           bool captureSystemAudio) {
    startCapture(fps, showCursor, cursorSmoothing, captureSystemAudio, [&](StreamSetup& setup) {
        double scale = DisplayScale::factor(window.frame);
        CaptureGeometry::WindowPlan plan = CaptureGeometry::planWindowCapture(
            window.frame, scale, window.titleBarHeight, cropRect, windowSourceRect);
        setGeometry(scale, plan.effectiveFrame);
        {
            // Held for this one store, which pairs with the locked read in isCropped().
            std::lock_guard lock(lock_);
            isCropped_ = plan.isCropped;
        }
        // A captureTarget of zero falls back to the window's own ID.
        setup.window = window.captureTarget ? window.captureTarget : window.windowID;
        setup.sourceRect = plan.sourceRect; // window points are pixels of the window's pixmap
        setup.outputWidth = plan.outputWidth;
        setup.outputHeight = plan.outputHeight;
    });
}

bool WindowRecorder::isCropped() const {
    std::lock_guard lock(lock_);
    return isCropped_;
}

} // namespace movlark
