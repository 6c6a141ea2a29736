#pragma once

#include "Processing/ChromeTypingAnimation.hpp"
#include "Processing/DemoVisualEvent.hpp"
#include "Processing/EffectAnnotation.hpp"
#include "Processing/FrameTransform.hpp"
#include "Types/Geometry.hpp"
#include "Types/InputEvent.hpp"
#include "Types/TimestampedFrame.hpp"

#include <optional>
#include <string>
#include <vector>

namespace movlark {

// One recorded stretch of a script run: what the capture produced and the effects placed while it
// ran. Made when a recording stops; read by rendering (transform lists, the stitcher) and output.
struct RecordedSegment {
    std::vector<TimestampedFrame> frames; // capture order; timestamps in seconds from the capture's start
    // Reads the picture of frames[i] when the segment keeps its pictures elsewhere (compressed, or
    // drawn on demand), any thread; the frames' images are then null. Empty when they hold them.
    FramePictures pictures;
    std::vector<InputEvent> events; // sorted by timestamp, on the frames' clock
    std::vector<EffectAnnotation> effects;
    std::vector<DemoVisualEvent> demoEvents;
    int fps = 30;
    // The captured window or region in screen points; (0, 0, device size) for a device capture;
    // the zero rectangle when none is known.
    Rect windowFrame;
    double scaleFactor = 1; // pixels per point
    // Points of window-manager frame above a recorded window's contents (the title bar), when the
    // manager reported a frame for it; none for regions, devices and undecorated windows.
    std::optional<double> titleBarHeight;
    bool isRegionCapture = false;
    bool isBrowserContent = false;
    bool isDeviceCapture = false;
    std::optional<std::string> chromeURL; // the page address for a fake browser bar
    std::optional<ChromeTypingAnimation> chromeTyping;
    // Seconds each frame is shown, one per frame, once rendering has fixed the frames' timing.
    std::optional<std::vector<double>> frameDelays;

    Image picture(std::size_t index) const { return pictures ? pictures(index) : frames.at(index).image; }
    // `pictures`, or the frames' own images.
    FramePictures pictureReader() const {
        if (pictures) return pictures;
        return [frames = frames](std::size_t index) { return frames.at(index).image; };
    }
};

} // namespace movlark
