#pragma once

#include <cstdint>
#include <optional>

namespace movlark {

// Places the frames of an animation on a GIF's time line of hundredths. Viewers (and our
// decoder) stretch a delay of 0 or 1 hundredth to a tenth, so no frame may show for less than 2
// and a GIF cannot show more than 50 frames a second; a faster source (60 fps, bursts of short
// frames) loses frames rather than time.
//
// Frame i of the source shows from round(t_i) to round(t_i+1) hundredths, t_i being the sum of
// the delays before it, so rounding never adds up. A frame starts at its own time, or 2
// hundredths after the frame written before it when that is later; a frame that would then start
// no earlier than its own end is dropped, and the frame before it shows on through its time.
// The picture on screen is thus never more than 2 hundredths behind the source, every written
// frame but the last holds at least 2 hundredths, and the file lasts the sum of the delays: one
// hundredth longer at most, when the last frame needs its 2. A frame longer than 65535
// hundredths is cut to that; the time cut is lost rather than added to the next frame.
//
// A written frame's delay is known for certain only once the next frame is placed (a drop
// lengthens it) or the animation ends, so the writer puts down the delay it is given and
// patches it when a later call says otherwise.
class GIFDelayTimeline {
public:
    struct Placement {
        // False: the frame is dropped; nothing of it is written.
        bool written = false;
        // A written frame's hundredths, as far as they are known now.
        uint16_t delay = 0;
        // The hundredths the frame written before this one must hold instead of those it was given.
        std::optional<uint16_t> previousDelay;
    };

    // Places the next frame, shown for `delaySeconds` (not positive or not finite counts as 0).
    Placement next(double delaySeconds);

    // Once no frame follows: the hundredths the last written frame must hold instead of those it
    // was given, if they differ. None as well when no frame was written.
    std::optional<uint16_t> finish() const;

    static constexpr int64_t kShortest = 2;

private:
    // The end of the source time line in hundredths, less the time cut from overlong frames.
    int64_t endHundredths() const;

    double elapsedSeconds_ = 0;
    int64_t cutHundredths_ = 0;
    std::optional<int64_t> lastStart_; // where the last written frame starts
    uint16_t lastGiven_ = 0;           // the hundredths it was given
};

} // namespace movlark
