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

// The size scaledToWidth gives the image, without drawing it.
std::pair<int, int> scaledSize(const Image& image, int limit) {
    if (limit <= 0 || !image || image.width() <= limit) return {image.width(), image.height()};
    std::optional<int> height = truncatedInt(image.height() * (static_cast<double>(limit) / image.width()));
    if (!height) return {image.width(), image.height()};
    return {limit, *height};
}

// How long frame i of a stitched segment shows.
double stitchedDelay(const RecordedSegment& segment, std::size_t i, int fps) {
    const std::vector<TimestampedFrame>& frames = segment.frames;
    if (segment.frameDelays && i < segment.frameDelays->size()) return (*segment.frameDelays)[i];
    if (i + 1 < frames.size()) return std::max(frames[i + 1].timestamp - frames[i].timestamp, 0.0);
    return frames[i].duration.value_or(1.0 / fps); // held until its recording stopped
}

// (1 − a)·outgoing + a·incoming on a width × height canvas; a null image when it cannot be drawn.
Image blended(const Image& outgoing, const Image& incoming, double a, int width, int height) {
    std::optional<Canvas> canvas = Canvas::create(width, height);
    if (!canvas) return {};
    const Rect whole{0, 0, double(width), double(height)};
    canvas->setGlobalAlpha(1 - a);
    canvas->drawImage(outgoing, whole);
    // Adding the weighted incoming picture (rather than laying it over) makes each pixel
    // exactly (1 − a)·outgoing + a·incoming: two opaque pictures blend into an opaque one.
    canvas->save();
    if (cairo_t* cr = canvas->cairoContext()) cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    canvas->setGlobalAlpha(a);
    canvas->drawImage(incoming, whole);
    canvas->restore();
    return canvas->makeImage();
}

// The stitched frames, each drawn when it is read: a segment frame scaled down to its limit and
// centred on the common canvas, or a crossfade frame between two other pieces. The canvas size
// is found beforehand from every frame's size (each picture read once, one at a time).
class StitchedFrames final : public FrameSource {
public:
    struct Piece {
        std::size_t segment = 0, index = 0;                       // a segment frame
        std::optional<std::pair<std::size_t, std::size_t>> blend; // pieces (outgoing, incoming)
        double alpha = 0;
        double delay = 0;
        std::optional<double> sourceTimestamp;
    };

    StitchedFrames(const std::vector<RecordedSegment>& segments, int limit, int minWidth, int fps)
        : limit_(limit) {
        width_ = minWidth;
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const RecordedSegment& segment = segments[s];
            pictures_.push_back(segment.pictureReader());
            std::vector<std::size_t> pieces;
            for (std::size_t i = 0; i < segment.frames.size(); ++i) {
                const auto [width, height] = scaledSize(segment.picture(i), limit_);
                width_ = std::max(width_, width);
                height_ = std::max(height_, height);
                pieces.push_back(pool_.size());
                pool_.push_back({s, i, std::nullopt, 0, stitchedDelay(segment, i, fps),
                                 segment.frames[i].sourceTimestamp});
            }
            segmentPieces_.push_back(std::move(pieces));
        }
    }

    // Segment s's pieces, in order.
    const std::vector<std::size_t>& segmentPieces(std::size_t s) const { return segmentPieces_.at(s); }
    std::size_t addBlend(std::size_t outgoing, std::size_t incoming, double alpha, double delay) {
        pool_.push_back({0, 0, std::pair{outgoing, incoming}, alpha, delay, std::nullopt});
        return pool_.size() - 1;
    }
    double pieceDelay(std::size_t piece) const { return pool_.at(piece).delay; }
    void setOrder(std::vector<std::size_t> order) { order_ = std::move(order); }

    std::size_t size() const override { return order_.size(); }
    double delay(std::size_t index) const override { return pool_.at(order_.at(index)).delay; }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return pool_.at(order_.at(index)).sourceTimestamp;
    }
    ProcessedFrame frame(std::size_t index) const override {
        const Piece& piece = pool_.at(order_.at(index));
        return {picture(order_.at(index)), piece.delay, piece.sourceTimestamp};
    }
    Image cachedImage(std::size_t) const override { return {}; }

private:
    Image picture(std::size_t p) const {
        const Piece& piece = pool_.at(p);
        if (!piece.blend)
            return centredOnBlack(scaledToWidth(pictures_.at(piece.segment)(piece.index), limit_), width_,
                                  height_);
        const Image outgoing = picture(piece.blend->first);
        // A crossfade frame that cannot be drawn shows the outgoing picture.
        const Image image = blended(outgoing, picture(piece.blend->second), piece.alpha, width_, height_);
        return image ? image : outgoing;
    }

    int limit_;
    int width_ = 0, height_ = 0;
    std::vector<FramePictures> pictures_;
    std::vector<Piece> pool_;
    std::vector<std::vector<std::size_t>> segmentPieces_;
    std::vector<std::size_t> order_;
};

// The width the frames of several segments share when the caller sets no limit: the widest
// captured window in pixels.
int widestWindow(const std::vector<RecordedSegment>& segments) {
    std::optional<int> widest;
    for (const RecordedSegment& segment : segments)
        if (std::optional<int> width = truncatedInt(segment.windowFrame.width * segment.scaleFactor))
            widest = std::max(widest.value_or(*width), *width);
    return widest.value_or(SegmentStitcher::kDefaultWidth);
}

} // namespace

std::vector<ProcessedFrame> SegmentStitcher::processSingleSegment(const RecordedSegment& segment,
                                                                  int maxWidth, int fps) {
    std::vector<ProcessedFrame> out;
    out.reserve(segment.frames.size());
    for (std::size_t i = 0; i < segment.frames.size(); ++i)
        out.push_back({scaledToWidth(segment.picture(i), maxWidth),
                       stitchedDelay(segment, i, std::max(fps, 1)), segment.frames[i].sourceTimestamp});
    return out;
}

std::vector<ProcessedFrame> SegmentStitcher::normalizeSegment(const RecordedSegment& segment, int targetWidth,
                                                              int fps) {
    std::vector<ProcessedFrame> frames = processSingleSegment(segment, targetWidth, fps);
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

    std::vector<ProcessedFrame> frames;
    frames.reserve(static_cast<std::size_t>(std::min(frameCount, 1024)));
    for (int k = 0; k < frameCount; ++k) {
        const double a = static_cast<double>(k) / (std::max(frameCount, 2) - 1);
        const Image& outgoing = from[std::min<std::size_t>(k, from.size() - 1)];
        const Image& incoming = to[std::min<std::size_t>(k, to.size() - 1)];
        if (Image image = blended(outgoing, incoming, a, width, height))
            frames.push_back({std::move(image), delay, std::nullopt});
    }
    return frames;
}

std::vector<ProcessedFrame> SegmentStitcher::stitch(const std::vector<RecordedSegment>& segments,
                                                    int maxWidth, double transitionDuration, int fps,
                                                    std::vector<double>* segmentStarts) const {
    return stitchOnDemand(segments, maxWidth, transitionDuration, fps, segmentStarts).materialize();
}

FrameList SegmentStitcher::stitchOnDemand(const std::vector<RecordedSegment>& segments, int maxWidth,
                                          double transitionDuration, int fps,
                                          std::vector<double>* segmentStarts) const {
    fps = std::max(fps, 1);
    if (segmentStarts) segmentStarts->clear();
    if (segments.empty()) return {};
    if (segments.size() == 1) {
        if (segmentStarts) segmentStarts->push_back(0);
        // Only scaled down, never widened: the canvas is the segment's own largest frame.
        auto single = std::make_shared<StitchedFrames>(segments, maxWidth, 0, fps);
        single->setOrder(single->segmentPieces(0));
        return FrameList(std::shared_ptr<const FrameSource>(single));
    }

    const int targetWidth = maxWidth >= 1 ? maxWidth : widestWindow(segments);
    auto stitched = std::make_shared<StitchedFrames>(segments, targetWidth, targetWidth, fps);

    const int blendCount = std::max(truncatedInt(fps * transitionDuration).value_or(0), 0);
    const double blendDelay = 1.0 / fps;
    std::vector<std::size_t> result;
    // Summed delays of `result`, kept exactly as the frames are added and dropped.
    auto lengthOfResult = [&] {
        double total = 0;
        for (std::size_t piece : result)
            total += stitched->pieceDelay(piece);
        return total;
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::vector<std::size_t>& incoming = stitched->segmentPieces(i);
        const std::size_t k = std::min<std::size_t>(blendCount, result.size());
        const std::size_t m = std::min<std::size_t>(blendCount, incoming.size());
        // With nothing on one side of a join there is nothing to blend, and nothing is dropped.
        if (i == 0 || transitionDuration <= 0 || k == 0 || m == 0) {
            if (segmentStarts) segmentStarts->push_back(lengthOfResult());
            result.insert(result.end(), incoming.begin(), incoming.end());
            continue;
        }
        // The crossfade createCrossfade draws, from the last k frames so far to the first m
        // incoming ones.
        std::vector<std::size_t> blend;
        for (int j = 0; j < blendCount; ++j) {
            const double a = static_cast<double>(j) / (std::max(blendCount, 2) - 1);
            const std::size_t outgoing = result[result.size() - k + std::min<std::size_t>(j, k - 1)];
            blend.push_back(
                stitched->addBlend(outgoing, incoming[std::min<std::size_t>(j, m - 1)], a, blendDelay));
        }
        result.resize(result.size() - k);
        if (segmentStarts) segmentStarts->push_back(lengthOfResult());
        result.insert(result.end(), blend.begin(), blend.end());
        result.insert(result.end(), incoming.begin() + static_cast<std::ptrdiff_t>(m), incoming.end());
    }
    stitched->setOrder(std::move(result));
    return FrameList(std::shared_ptr<const FrameSource>(stitched));
}

} // namespace movlark
