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

// The size scaledToWidth gives a width × height image, without drawing it.
std::pair<int, int> scaledSize(int width, int height, int limit) {
    if (limit <= 0 || width <= limit) return {width, height};
    std::optional<int> scaledHeight = truncatedInt(height * (static_cast<double>(limit) / width));
    if (!scaledHeight) return {width, height};
    return {limit, *scaledHeight};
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

    // Reads every picture once, one at a time, for its size; the canvas is set by setCanvas.
    StitchedFrames(const std::vector<RecordedSegment>& segments, int fps) {
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const RecordedSegment& segment = segments[s];
            pictures_.push_back(segment.pictureReader());
            std::vector<std::size_t> pieces;
            for (std::size_t i = 0; i < segment.frames.size(); ++i) {
                const Image image = segment.picture(i);
                sizes_.push_back({image.width(), image.height()});
                pieces.push_back(pool_.size());
                pool_.push_back({s, i, std::nullopt, 0, stitchedDelay(segment, i, fps),
                                 segment.frames[i].sourceTimestamp});
            }
            segmentPieces_.push_back(std::move(pieces));
        }
    }

    // The one width every frame has once scaled down to `limit` (0 or less: no limit); none when
    // the frames differ in width or there are none.
    std::optional<int> commonWidth(int limit) const {
        std::optional<int> common;
        for (const auto& [width, height] : sizes_) {
            const int scaled = scaledSize(width, height, limit).first;
            if (common && *common != scaled) return std::nullopt;
            common = scaled;
        }
        return common;
    }
    // Frames wider than `limit` are scaled down to it; the canvas is as wide as the widest of
    // them (at least minWidth) and as tall as the tallest.
    void setCanvas(int limit, int minWidth) {
        limit_ = limit;
        width_ = minWidth;
        height_ = 0;
        for (const auto& [width, height] : sizes_) {
            const auto [scaledWidth, scaledHeight] = scaledSize(width, height, limit);
            width_ = std::max(width_, scaledWidth);
            height_ = std::max(height_, scaledHeight);
        }
    }

    // Segment s's pieces, in order.
    const std::vector<std::size_t>& segmentPieces(std::size_t s) const { return segmentPieces_.at(s); }
    std::size_t addBlend(std::size_t outgoing, std::size_t incoming, double alpha, double delay) {
        pool_.push_back({0, 0, std::pair{outgoing, incoming}, alpha, delay, std::nullopt});
        return pool_.size() - 1;
    }
    double pieceDelay(std::size_t piece) const { return pool_.at(piece).delay; }
    // The same picture as `piece`, shown for `delay` seconds instead.
    std::size_t addShortened(std::size_t piece, double delay) {
        Piece copy = pool_.at(piece);
        copy.delay = delay;
        pool_.push_back(std::move(copy));
        return pool_.size() - 1;
    }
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

    int limit_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<std::pair<int, int>> sizes_; // each segment frame's own size, in pool order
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
    auto stitched = std::make_shared<StitchedFrames>(segments, fps);
    if (segments.size() == 1) {
        if (segmentStarts) segmentStarts->push_back(0);
        // Only scaled down, never widened: the canvas is the segment's own largest frame.
        stitched->setCanvas(maxWidth, 0);
        stitched->setOrder(stitched->segmentPieces(0));
        return FrameList(std::shared_ptr<const FrameSource>(stitched));
    }

    // A width limit is a maximum: segments whose frames all have one width keep it (scaled down
    // when wider than the limit). Only frames of different widths are centred on a common canvas.
    if (stitched->commonWidth(maxWidth))
        stitched->setCanvas(maxWidth, 0);
    else {
        const int targetWidth = maxWidth >= 1 ? maxWidth : widestWindow(segments);
        stitched->setCanvas(targetWidth, targetWidth);
    }

    const int blendCount = std::max(truncatedInt(fps * transitionDuration).value_or(0), 0);
    std::vector<std::size_t> result;
    // Summed delays of `result`, kept exactly as the frames are added and dropped.
    auto lengthOf = [&](const std::vector<std::size_t>& pieces) {
        double total = 0;
        for (std::size_t piece : pieces)
            total += stitched->pieceDelay(piece);
        return total;
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::vector<std::size_t> incoming = stitched->segmentPieces(i);
        // A join keeps every recorded second: the crossfade is centred on it and takes its time
        // from the end of what came before and the start of the incoming segment (a frame held
        // longer than that is shortened, not dropped), so a still window's one long frame keeps
        // its length.
        const double wanted = static_cast<double>(blendCount) / fps;
        const double before = lengthOf(result), after = lengthOf(incoming);
        double fromBefore = std::min(static_cast<double>(blendCount / 2) / fps, before);
        const double fromAfter = std::min(wanted - fromBefore, after);
        fromBefore = std::min(wanted - fromAfter, before);
        if (segmentStarts) segmentStarts->push_back(before);
        // With nothing on one side of a join there is nothing to blend, and nothing is dropped.
        if (i == 0 || transitionDuration <= 0 || blendCount == 0 || result.empty() || incoming.empty() ||
            fromBefore + fromAfter <= 0) {
            result.insert(result.end(), incoming.begin(), incoming.end());
            continue;
        }
        // How much of a frame lasting `delay` the crossfade covers when it needs `wanted` more: all
        // of it unless what would be left is at least half a frame time, so no sliver of a frame
        // is left beside it (the crossfade grows by the rest).
        auto wholeUnlessLong = [&](double delay, double wanted) {
            return delay - wanted >= 0.5 / fps ? wanted : delay;
        };
        // The pictures the crossfade covers on each side, with how long each is covered.
        struct Span {
            std::size_t piece;
            double length;
        };
        std::vector<Span> tail, head;
        double tailLength = 0;
        while (!result.empty() && tailLength < fromBefore - 1e-9) {
            const std::size_t last = result.back();
            const double delay = stitched->pieceDelay(last);
            const double take = wholeUnlessLong(delay, fromBefore - tailLength);
            tail.insert(tail.begin(), {last, take});
            tailLength += take;
            result.pop_back();
            // What this frame shows before the crossfade begins stays unblended.
            if (delay - take > 1e-9) {
                result.push_back(stitched->addShortened(last, delay - take));
                break;
            }
        }
        double taken = 0;
        std::size_t used = 0;
        while (used < incoming.size() && taken < fromAfter - 1e-9) {
            const double delay = stitched->pieceDelay(incoming[used]);
            const double take = wholeUnlessLong(delay, fromAfter - taken);
            head.push_back({incoming[used], take});
            taken += take;
            if (delay - take > 1e-9) {
                incoming[used] = stitched->addShortened(incoming[used], delay - take);
                break;
            }
            ++used;
        }
        const double blendLength = tailLength + taken;
        // The picture a side shows `at` seconds into its covered span (its last one past it).
        auto pictureAt = [](const std::vector<Span>& spans, double at) {
            double end = 0;
            for (const Span& span : spans) {
                end += span.length;
                if (at < end - 1e-9) return span.piece;
            }
            return spans.back().piece;
        };
        const std::size_t outgoingLast = tail.empty() ? result.back() : tail.back().piece;
        const int count = std::max(1, static_cast<int>(std::llround(blendLength * fps)));
        const double blendDelay = blendLength / count;
        std::vector<std::size_t> blend;
        for (int j = 0; j < count; ++j) {
            const double a = static_cast<double>(j) / (std::max(count, 2) - 1);
            const double at = j * blendDelay;
            const std::size_t outgoing =
                at < tailLength && !tail.empty() ? pictureAt(tail, at) : outgoingLast;
            const std::size_t incomingPiece =
                head.empty() ? incoming[used] : pictureAt(head, std::max(at - tailLength, 0.0));
            blend.push_back(stitched->addBlend(outgoing, incomingPiece, a, blendDelay));
        }
        result.insert(result.end(), blend.begin(), blend.end());
        result.insert(result.end(), incoming.begin() + static_cast<std::ptrdiff_t>(used), incoming.end());
    }
    stitched->setOrder(std::move(result));
    return FrameList(std::shared_ptr<const FrameSource>(stitched));
}

} // namespace movlark
