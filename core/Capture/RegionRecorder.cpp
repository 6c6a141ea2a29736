/*
 * Sets up a stream capture for a screen rectangle. The shared start-up work lies in startCapture;
 * the callback given to it supplies only the region's scale, source rectangle and output size.
 */
#include "Capture/RegionRecorder.hpp"

#include "Capture/CaptureGeometry.hpp"
#include "Capture/DisplayScale.hpp"
#include "Capture/RegionRecorderError.hpp"
#include "Platform/X11Connection.hpp"

namespace movlark {

void RegionRecorder::start(const Rect& region, int fps, bool showCursor, bool cursorSmoothing,
                           bool captureSystemAudio) {
    startCapture(fps, showCursor, cursorSmoothing, captureSystemAudio, [&](StreamSetup& setup) {
        // Must come before the scale lookup, whose empty result is reported as a region without a
        // display.
        X11Connection::checkReachable(); // an unreachable display is not "no display for the region"
        const std::optional<double> scale = DisplayScale::regionFactor(region);
        if (!scale) throw RegionRecorderError(RegionRecorderError::Kind::noDisplayForRegion);
        setGeometry(*scale, region);
        setup.sourceRect = region; // global points are X root pixels
        // Region sizes are in points, so the display's scale is needed to reach output pixels.
        setup.outputWidth = CaptureGeometry::evenPixelCount(region.width, *scale);
        setup.outputHeight = CaptureGeometry::evenPixelCount(region.height, *scale);
    });
}

} // namespace movlark
