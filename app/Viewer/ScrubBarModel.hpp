#pragma once

#include <cstdint>
#include <string>

namespace movlark {

// The viewer's scrub bar without its widget: the knob position as a fraction of the bar, the
// pointer's mapping to a frame, the player's frame brought in, and accessibility stepping.
// Every mapping divides by lastIndex() = max(1, totalFrames − 1). Main thread only.
class ScrubBarModel {
public:
    explicit ScrubBarModel(int64_t totalFrames);

    int64_t totalFrames() const { return totalFrames_; }
    int64_t lastIndex() const { return totalFrames_ > 1 ? totalFrames_ - 1 : 1; }
    double position() const { return position_; }
    bool isDragging() const { return dragging_; }

    // The pointer at `x` on a bar `width` wide: moves the knob there (clamped) and returns the
    // frame to seek to, the integer part of lastIndex × position (so the right end of a one-frame
    // bar names frame 1, which the player ignores).
    int64_t pointerAt(double x, double width);
    void beginDrag() { dragging_ = true; }
    void endDrag() { dragging_ = false; }

    // The player showed `index`; ignored while the user drags. True when the knob moved there.
    bool showFrame(int64_t index);

    // One frame on for assistive technology; the frame the player should seek to.
    int64_t increment();
    int64_t decrement();

    // The shown frame counted from 1: position × lastIndex rounded half away from zero, plus 1.
    int64_t frameNumber() const;

private:
    int64_t roundedIndex() const;
    int64_t totalFrames_;
    double position_ = 0;
    bool dragging_ = false;
};

// The viewer's texts about a file.
namespace ViewerText {
// "1023 B", "1.0 KB" (from 1024), "1.0 MB" (from 1,048,576).
std::string formatFileSize(int64_t bytes);
// "640 × 480 • 12 frames • 1.5 MB"; "1 frame" for a single frame.
std::string metadataLine(int64_t pixelWidth, int64_t pixelHeight, int64_t frameCount, int64_t fileSize);
} // namespace ViewerText

} // namespace movlark
