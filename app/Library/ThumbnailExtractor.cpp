#include "Library/ThumbnailExtractor.hpp"

#include "Decoding/MovieReader.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Library/ThumbnailFit.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/TempFolder.hpp"
#include "Foundation/Uuid.hpp"
#include "Processing/ResolutionScaler.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <variant>

namespace movlark::ThumbnailExtractor {

namespace {

constexpr const char* kFolderName = "thumbnails";

Image firstImage(const std::filesystem::path& url) {
    const std::optional<FileContents> bytes = AnimatedImageSource::readFile(url, kMaxFileBytes);
    if (!bytes) return {};
    std::unique_ptr<AnimatedImageSource> source =
        AnimatedImageSource::open(*bytes, AnimatedImageSource::firstImageOnly());
    if (!source || source->count() == 0) return {};
    return source->imageAt(0);
}

Image firstMoviePicture(const std::filesystem::path& url) {
    try {
        MovieReader reader(url, false, true);
        while (std::optional<MovieReader::Sample> sample = reader.next()) {
            if (auto* picture = std::get_if<MovieReader::Picture>(&*sample); picture && picture->image)
                return picture->image;
        }
    } catch (const std::exception&) {
    }
    return {};
}

// Fits the image into a square of `maxPixels`, keeping its aspect ratio, never enlarging.
Image fitted(const Image& image, double maxPixels) {
    if (!image) return image;
    return ResolutionScaler(thumbnailFitWidth(image.width(), image.height(), maxPixels)).scale(image);
}

} // namespace

std::filesystem::path cacheDirectory() {
    return TempFolder::cacheHome() / "movlark" / kFolderName;
}

std::filesystem::path cachedPath(const std::string& entryID) {
    return cacheDirectory() / (entryID + ".png");
}

Image cached(const std::string& entryID, const std::filesystem::path& url, double maxSize, double devicePixelRatio) {
    // Entry ids name files in the cache: anything but a UUID (a hand-typed "../x", say) must
    // never reach a path.
    if (!isUUIDString(entryID)) return extract(url, maxSize, devicePixelRatio);
    try {
        if (Image stored = ImageCodec::readImage(cachedPath(entryID))) return stored;
    } catch (const std::exception&) {
        return extract(url, maxSize, devicePixelRatio); // no home: no cache
    }
    Image image = extract(url, maxSize, devicePixelRatio);
    if (!image) return image;
    try {
        ImageCodec::writePNG(image, TempFolder::cacheFolder(kFolderName) / (entryID + ".png"));
    } catch (const std::exception&) {
        // No private folder to keep it in: shown, not kept.
    }
    return image;
}

Image extract(const std::filesystem::path& url, double maxSize, double devicePixelRatio) {
    // An image's signature is tested before it is read, so a movie costs one small read here.
    Image image = firstImage(url);
    // An image reader stopped part way has not said the file is no image.
    if (!image && !CurrentTask::isCancelled()) image = firstMoviePicture(url);
    return fitted(image, maxSize * devicePixelRatio);
}

void removeCached(const std::string& entryID) {
    if (!isUUIDString(entryID)) return;
    try {
        std::error_code ignored;
        std::filesystem::remove(cachedPath(entryID), ignored);
    } catch (const std::exception&) {
        // No home: nothing was ever cached.
    }
}

} // namespace movlark::ThumbnailExtractor
