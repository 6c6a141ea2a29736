#pragma once

#include "Processing/RecordedSegment.hpp"
#include "Types/FrameList.hpp"
#include "Types/ProcessedFrame.hpp"

#include <vector>

namespace movlark {

// Joins the recorded segments of a demo into one frame list: frames wider than the width limit are
// scaled down, frames of different widths are centred on black on one common canvas, and
// consecutive segments are joined by a crossfade.
//
// The canvas is as wide as the widest frame (segments of one width keep it; a limit only scales
// down) or, for segments of different widths, the target width, and as tall as the tallest frame,
// so the encoders always get frames of one size (a GIF or APNG canvas cannot change size, and
// WebP and MP4 would stretch). Nothing fails: a frame that cannot be scaled or padded stays as it is.
struct SegmentStitcher {
    // Common width when there are several segments and neither a limit nor a window width.
    static constexpr int kDefaultWidth = 800;

    // maxWidth: pixels, 0 or less for no limit. transitionDuration: crossfade seconds; the
    // crossfade has transitionDuration × fps frames (truncated) of 1/fps each. It is centred on the
    // join and takes its time from both sides (half the frames before it, rounded down, the rest
    // after; a side with less time gives what it has): frames it covers are dropped or, when they
    // last longer, shortened, so the result lasts exactly as long as the segments together. A frame
    // that would keep less than half a frame time is covered whole and the crossfade's frames
    // share its time.
    //
    // segmentStarts, when given, receives one entry per segment: the seconds from the start of
    // the result at which that segment's recording begins, the join, which a crossfade straddles.
    // Sound recorded with a segment starts there.
    std::vector<ProcessedFrame> stitch(const std::vector<RecordedSegment>& segments, int maxWidth,
                                       double transitionDuration, int fps,
                                       std::vector<double>* segmentStarts = nullptr) const;
    // The same frames as a list drawn when each is read, from the segments' pictures (see
    // RecordedSegment::pictures): only the common canvas size is found here, by reading every
    // picture once, one at a time. A crossfade frame that cannot be drawn shows its outgoing
    // picture rather than being left out.
    FrameList stitchOnDemand(const std::vector<RecordedSegment>& segments, int maxWidth,
                             double transitionDuration, int fps,
                             std::vector<double>* segmentStarts = nullptr) const;

    // One segment: frames wider than maxWidth (when above 0) scaled down to it; every frame has
    // its delay (frameDelays, else the gap to the next frame, else 1/fps) and its source time.
    static std::vector<ProcessedFrame> processSingleSegment(const RecordedSegment& segment, int maxWidth,
                                                            int fps);
    // The same conversion with targetWidth as the limit, then every frame narrower than
    // targetWidth centred on black at that width.
    static std::vector<ProcessedFrame> normalizeSegment(const RecordedSegment& segment, int targetWidth,
                                                        int fps);
    // frameCount blended frames from the outgoing images `from` to the incoming images `to`: frame k
    // is (1 − a)·from[k] + a·to[k] with a = k / (max(frameCount, 2) − 1), each side's index held at
    // its last image; drawn on the larger of from's last and to's first size. None when a side is
    // empty.
    static std::vector<ProcessedFrame> createCrossfade(const std::vector<Image>& from,
                                                       const std::vector<Image>& to, int frameCount,
                                                       double delay);
};

} // namespace movlark
