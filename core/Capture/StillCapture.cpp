/*
 * Grabs one image of a screen region or a window, and writes and reads still-image files. Both
 * captures choose a source and a pixel size, then share one helper that takes the grab and reports
 * its failures as StillCaptureError. Writing encodes fully in memory before it touches the
 * destination.
 */
#include "Capture/StillCapture.hpp"

#include "Capture/CaptureGeometry.hpp"
#include "Capture/DisplayScale.hpp"
#include "Capture/RegionRecorderError.hpp"
#include "Capture/StillCaptureError.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/PartFile.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/X11CaptureStream.hpp"
#include "Platform/X11Connection.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

namespace movlark {

namespace {

Image capture(X11CaptureStream::Configuration configuration, int64_t width, int64_t height) {
    try {
        // Checked while still 64-bit, since the casts below would change a larger value. The
        // exception is thrown inside the try, so callers receive it as captureFailed with this
        // text.
        if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
            height > std::numeric_limits<int>::max())
            throw std::invalid_argument("cannot capture an image of " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels");
        configuration.outputWidth = static_cast<int>(width);
        configuration.outputHeight = static_cast<int>(height);
        configuration.showCursor = false;
        Image image = X11CaptureStream::grabOnce(std::move(configuration));
        if (!image) throw std::runtime_error("the screenshot brought no image");
        return image;
    } catch (const StillCaptureError&) {
        // StillCaptureError is itself a std::exception; without this handler the next one would
        // wrap it again and repeat the "Screen capture failed: " prefix.
        throw;
    } catch (const std::exception& error) {
        throw StillCaptureError::captureFailed(error.what());
    }
}

} // namespace

Image StillCapture::captureRegion(const Rect& region) {
    X11Connection::checkReachable(); // an unreachable display is not "no display for the region"
    const std::optional<double> scale = DisplayScale::regionFactor(region);
    // Thrown outside capture(), so it keeps its own type instead of becoming captureFailed.
    if (!scale) throw RegionRecorderError(RegionRecorderError::Kind::noDisplayForRegion);

    X11CaptureStream::Configuration configuration;
    configuration.sourceRect = region;
    // The scale turns points into output pixels: a width of 50.3 points at scale 2 is 100.6,
    // truncated to 100.
    return capture(configuration, CaptureGeometry::evenPixelCount(region.width, *scale),
                   CaptureGeometry::evenPixelCount(region.height, *scale));
}

Image StillCapture::captureWindow(const CaptureWindow& window) {
    double scale = DisplayScale::factor(window.frame);
    X11CaptureStream::Configuration configuration;
    // A nonzero captureTarget takes precedence; zero falls back to the window's own ID.
    configuration.window = window.captureTarget ? window.captureTarget : window.windowID;
    return capture(configuration, CaptureGeometry::evenPixelCount(window.frame.width, scale),
                   CaptureGeometry::evenPixelCount(window.frame.height, scale));
}

void StillCapture::write(const Image& image, const std::filesystem::path& to, StillFormat format,
                         double quality) {
    const std::optional<std::vector<uint8_t>> bytes =
        format == StillFormat::png ? ImageCodec::encodePNG(image)
                                   : ImageCodec::encodeJPEG(image, std::clamp(quality, 0.0, 1.0));
    // Leaves before the file is touched, so a failed encoding keeps an existing image.
    if (!bytes) throw StillCaptureError::encodingFailed(format);
    try {
        // Only std::system_error is translated to writeFailed; other exceptions pass through
        // unchanged.
        PartFile::replaceWith(to, *bytes);
    } catch (const std::system_error& error) {
        throw StillCaptureError::writeFailed(format, error.what());
    }
}

Image StillCapture::loadImage(const std::filesystem::path& from) {
    // Any format the system reads (PNG, JPEG, GIF, APNG, WebP); an animation gives its first image.
    Image image;
    if (std::optional<std::vector<uint8_t>> bytes = readFileBytes(from)) {
        // The count is tested before the first image is asked for. An unreadable file, an
        // unrecognised format and a source without images all leave the image empty and end in the
        // same error below.
        if (auto source = AnimatedImageSource::open(*bytes); source && source->count() > 0)
            image = source->imageAt(0);
    }
    if (!image)
        throw StillCaptureError::captureFailed("could not read an image from " + from.filename().string());
    return image;
}

} // namespace movlark
