#include "Capture/RegionRecorder.hpp"

#include "Capture/CaptureGeometry.hpp"
#include "Capture/DisplayScale.hpp"
#include "Capture/RegionRecorderError.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Platform/X11Connection.hpp"

#include <algorithm>

namespace movlark {

void RegionRecorder::start(const Rect& region, int fps, bool showCursor, bool cursorSmoothing,
                           bool captureSystemAudio) {
    beginStart();
    StreamSetup setup;
    try {
        X11Connection::checkReachable(); // an unreachable display is not "no display for the region"
        std::vector<DisplayInfo> displays = DisplayProvider::current()->activeDisplays();
        std::vector<DisplayScale::DisplayBounds> bounds;
        for (const DisplayInfo& display : displays)
            bounds.push_back({display.id, display.bounds});
        auto chosen = DisplayScale::selectDisplay(bounds, region);
        auto display = std::find_if(displays.begin(), displays.end(),
                                    [&](const auto& d) { return chosen && d.id == *chosen; });
        if (display == displays.end())
            throw RegionRecorderError(RegionRecorderError::Kind::noDisplayForRegion);

        double scale = display->modeWidth > 0 && display->modePixelWidth > 0
                           ? static_cast<double>(display->modePixelWidth) / display->modeWidth
                           : DisplayScale::fallback;
        setGeometry(scale, region);
        setup.sourceRect = region; // global points are X root pixels
        setup.outputWidth = CaptureGeometry::evenPixelCount(region.width, scale);
        setup.outputHeight = CaptureGeometry::evenPixelCount(region.height, scale);
        setup.fps = fps;
        setup.showCursor = showCursor && !cursorSmoothing;
    } catch (...) {
        abandonStart();
        throw;
    }
    startStream(setup, captureSystemAudio);
}

} // namespace movlark
