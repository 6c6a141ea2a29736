#include "Processing/SegmentStitcher.hpp"

#include "Platform/Canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace movlark {

namespace {

const Color kBlack{0, 0, 0, 1};

// A product turned into a whole number by truncation; none when it is not finite or does not fit
// an int (nothing larger could be a frame count or a pixel width anyway).
std::optional<int> truncatedInt(double value) {
    if (!std::isfinite(value) || value >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0 ||
        value <= static_cast<double>(std::numeric_limits<int>::min()) - 1.0)
        return std::nullopt;
    return static_cast<int>(value);
}

// The image scaled to `limit` pixels wide when it is wider, keeping its proportions (height
// truncated); the image itself when it is narrow enough or cannot be scaled.
Image scaledToWidth(const Image& image, int limit) {
    if (limit <= 0 || !image || image.width() <= limit) return image;
    std::optional<int> height = truncatedInt(image.height() * (static_cast<double>(limit) / image.width()));
    if (!height) return image;
    std::optional<Canvas> canvas = Canvas::create(limit, *height);
    if (!canvas) return image;
    canvas->drawImage(image, {0, 0, double(limit), double(*height)}, Interpolation::high);
    Image scaled = canvas->makeImage();
    return scaled ? scaled : image;
}

// The image centred on an opaque black width × height canvas (whole-pixel offsets, rounded
// towards the left and the top); the image itself when it already fills that size or the canvas
// cannot be made.
Image centredOnBlack(const Image& image, int width, int height) {
    if (!image || (image.width() >= width && image.height() >= height)) return image;
    width = std::max(width, image.width());
    height = std::max(height, image.height());
    std::optional<Canvas> canvas = Canvas::create(width, height);
    if (!canvas) return image;
    canvas->fillRect({0, 0, double(width), double(height)}, kBlack);
    const int left = (width - image.width()) / 2;
    const int top = (height - image.height()) / 2;
    // Canvas space is y-up: the gap below the image is height − top − image height.
    canvas->drawImage(image, {double(left), double(height - top - image.height()), double(image.width()),
                              double(image.height())});
    Image padded = canvas->makeImage();
    return padded ? padded : image;
}

// The conversion every stitched frame goes through: scaled down to `limit`, its delay and its
// source time.
std::vector<ProcessedFrame> convertFrames(const RecordedSegment& segment, int limit, int fps) {
    const std::vector<TimestampedFrame>& frames = segment.frames;
    std::vector<ProcessedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        double delay;
        if (segment.frameDelays && i < segment.frameDelays->size())
            delay = (*segment.frameDelays)[i];
        else if (i + 1 < frames.size())
            delay = std::max(frames[i + 1].timestamp - frames[i].timestamp, 0.0);
        else
            delay = frames[i].duration.value_or(1.0 / fps); // held until its recording stopped
        out.push_back({scaledToWidth(frames[i].image, limit), delay, frames[i].sourceTimestamp});
    }
    return out;
}

// Gives every frame the size of the largest width and the largest height among them (and at
// least minWidth wide), each centred on black.
void putOnCommonCanvas(std::vector<std::vector<ProcessedFrame>>& groups, int minWidth) {
    int width = minWidth, height = 0;
    for (const auto& group : groups)
        for (const ProcessedFrame& frame : group) {
            width = std::max(width, frame.image.width());
            height = std::max(height, frame.image.height());
        }
    for (auto& group : groups)
        for (ProcessedFrame& frame : group)
            frame.image = centredOnBlack(frame.image, width, height);
}

// The width the frames of several segments share when the caller sets no limit: the widest
// captured window in pixels.
int widestWindow(const std::vector<RecordedSegment>& segments) {
    std::optional<int> widest;
    for (const RecordedSegment& segment : segments)
        if (std::optional<int> width = truncatedInt(segment.windowFrame.width * segment.scaleFactor))
            widest = std::max(widest.value_or(*width), *width);
    return widest.value_or(SegmentStitcher::kDefaultWidth);
}

std::vector<Image> imagesOf(std::vector<ProcessedFrame>::const_iterator first,
                            std::vector<ProcessedFrame>::const_iterator last) {
    std::vector<Image> images;
    for (auto it = first; it != last; ++it)
        images.push_back(it->image);
    return images;
}

} // namespace

std::vector<ProcessedFrame> SegmentStitcher::processSingleSegment(const RecordedSegment& segment,
                                                                  int maxWidth, int fps) {
    return convertFrames(segment, maxWidth, std::max(fps, 1));
}

std::vector<ProcessedFrame> SegmentStitcher::normalizeSegment(const RecordedSegment& segment, int targetWidth,
                                                              int fps) {
    std::vector<ProcessedFrame> frames = convertFrames(segment, targetWidth, std::max(fps, 1));
    for (ProcessedFrame& frame : frames)
        frame.image = centredOnBlack(frame.image, targetWidth, frame.image.height());
    return frames;
}

std::vector<ProcessedFrame> SegmentStitcher::createCrossfade(const std::vector<Image>& from,
                                                             const std::vector<Image>& to, int frameCount,
                                                             double delay) {
    if (from.empty() || to.empty() || frameCount <= 0) return {};
    const Image& lastFrom = from.back();
    const Image& firstTo = to.front();
    const int width = std::max(lastFrom.width(), firstTo.width());
    const int height = std::max(lastFrom.height(), firstTo.height());
    const Rect whole{0, 0, double(width), double(height)};

    std::vector<ProcessedFrame> blended;
    blended.reserve(static_cast<std::size_t>(std::min(frameCount, 1024)));
    for (int k = 0; k < frameCount; ++k) {
        const double a = static_cast<double>(k) / (std::max(frameCount, 2) - 1);
        const Image& outgoing = from[std::min<std::size_t>(k, from.size() - 1)];
        const Image& incoming = to[std::min<std::size_t>(k, to.size() - 1)];
        std::optional<Canvas> canvas = Canvas::create(width, height);
        if (!canvas) continue;
        canvas->setGlobalAlpha(1 - a);
        canvas->drawImage(outgoing, whole);
        // Adding the weighted incoming picture (rather than laying it over) makes each pixel
        // exactly (1 − a)·outgoing + a·incoming: two opaque pictures blend into an opaque one.
        canvas->save();
        if (cairo_t* cr = canvas->cairoContext()) cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        canvas->setGlobalAlpha(a);
        canvas->drawImage(incoming, whole);
        canvas->restore();
        if (Image image = canvas->makeImage()) blended.push_back({std::move(image), delay, std::nullopt});
    }
    return blended;
}

std::vector<ProcessedFrame> SegmentStitcher::stitch(const std::vector<RecordedSegment>& segments,
                                                    int maxWidth, double transitionDuration, int fps,
                                                    std::vector<double>* segmentStarts) const {
    fps = std::max(fps, 1);
    if (segmentStarts) segmentStarts->clear();
    if (segments.empty()) return {};
    if (segments.size() == 1) {
        if (segmentStarts) segmentStarts->push_back(0);
        // Only scaled down, never widened: the canvas is the segment's own largest frame.
        std::vector<std::vector<ProcessedFrame>> single{
            processSingleSegment(segments.front(), maxWidth, fps)};
        putOnCommonCanvas(single, 0);
        return std::move(single.front());
    }

    const int targetWidth = maxWidth >= 1 ? maxWidth : widestWindow(segments);
    std::vector<std::vector<ProcessedFrame>> converted;
    converted.reserve(segments.size());
    for (const RecordedSegment& segment : segments)
        converted.push_back(convertFrames(segment, targetWidth, fps));
    putOnCommonCanvas(converted, targetWidth);

    const int blendCount = std::max(truncatedInt(fps * transitionDuration).value_or(0), 0);
    const double blendDelay = 1.0 / fps;
    std::vector<ProcessedFrame> result;
    // Summed delays of `result`, kept exactly as the frames are added and dropped.
    auto lengthOf = [](std::vector<ProcessedFrame>::const_iterator first,
                       std::vector<ProcessedFrame>::const_iterator last) {
        double total = 0;
        for (auto it = first; it != last; ++it)
            total += it->delay;
        return total;
    };
    for (std::size_t i = 0; i < converted.size(); ++i) {
        std::vector<ProcessedFrame>& incoming = converted[i];
        const std::size_t k = std::min<std::size_t>(blendCount, result.size());
        const std::size_t m = std::min<std::size_t>(blendCount, incoming.size());
        // With nothing on one side of a join there is nothing to blend, and nothing is dropped.
        if (i == 0 || transitionDuration <= 0 || k == 0 || m == 0) {
            if (segmentStarts) segmentStarts->push_back(lengthOf(result.begin(), result.end()));
            result.insert(result.end(), incoming.begin(), incoming.end());
            continue;
        }
        std::vector<ProcessedFrame> blend =
            createCrossfade(imagesOf(result.end() - k, result.end()),
                            imagesOf(incoming.begin(), incoming.begin() + m), blendCount, blendDelay);
        result.resize(result.size() - k);
        if (segmentStarts) segmentStarts->push_back(lengthOf(result.begin(), result.end()));
        result.insert(result.end(), blend.begin(), blend.end());
        result.insert(result.end(), incoming.begin() + m, incoming.end());
    }
    return result;
}

} // namespace movlark
