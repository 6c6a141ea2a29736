#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Capture/StillFormat.hpp"
#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

#include <filesystem>

namespace movlark {

// Single screenshots of a screen region or of one window, still-image files, and reading an
// image back. Stateless; every operation blocks and may be called from any thread.
struct StillCapture {
    // The region (global display points) as it looks without this program's windows, without
    // the pointer, at the scale of its display (pixels: points × scale truncated, made even).
    // Throws X11Error when the X display cannot be opened, RegionRecorderError when no display
    // overlaps the region, StillCaptureError (captureFailed) when the screenshot fails.
    static Image captureRegion(const Rect& region);

    // The whole window's own contents (also the parts covered or off screen), at the scale of the
    // display under its frame. Throws StillCaptureError (captureFailed).
    static Image captureWindow(const CaptureWindow& window);

    // Writes one image file (an existing file is replaced). `quality` 0…1 is the JPEG quality;
    // PNG is lossless and ignores it. Throws StillCaptureError (encodingFailed).
    static void write(const Image& image, const std::filesystem::path& to, StillFormat format,
                      double quality);

    // The first image in a PNG or JPEG file, decoded now. Throws StillCaptureError
    // (captureFailed, "could not read an image from " + the file name).
    static Image loadImage(const std::filesystem::path& from);
};

} // namespace movlark
