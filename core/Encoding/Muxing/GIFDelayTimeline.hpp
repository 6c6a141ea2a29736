#pragma once

#include <cstdint>

namespace movlark {

// Turns the delays of an animation's frames into GIF hundredths on the running time line: a
// frame gets its rounded end time less what was already written, so rounding errors do not add
// up (300 frames of 1/30 s make 10.00 s, not 9.00 s) and the file's total stays within one
// hundredth of the sum of the delays. No frame gets less than 2 hundredths: viewers (and our
// decoder) stretch 0 and 1 to a tenth, so a short frame takes 2 and the following frames give
// the extra time back. Only time no later frame can give back (short frames at the very end,
// or frames all shorter than 2 hundredths) makes the file longer than the recording. A frame
// longer than 65535 hundredths is cut to that, and the time cut is lost rather than added to
// the next frame.
class GIFDelayTimeline {
public:
    // The hundredths to write for the next frame, shown for `delaySeconds` (not positive or not
    // finite counts as 0).
    uint16_t next(double delaySeconds);

    static constexpr int64_t kShortest = 2;

private:
    double elapsedSeconds_ = 0;
    int64_t writtenHundredths_ = 0;
    int64_t cutHundredths_ = 0;
};

} // namespace movlark
