#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace movlark {

// The frame-removal scrubber without its widget: one knob picking a frame among `frameCount`.
// Same track geometry as the trim bar. The editor sets frameCount first and then currentFrame
// (kept in range by it). Main thread only.
class FrameScrubberModel {
public:
    explicit FrameScrubberModel(int64_t frameCount) : frameCount_(frameCount < 2 ? 1 : frameCount) {}

    int64_t frameCount() const { return frameCount_; }
    int64_t currentFrame() const { return current_; }
    bool isDragging() const { return dragging_; }
    // "3 / 5": the picked frame counted from 1 over the count.
    std::string valueDescription() const;

    void setFrameCount(int64_t count) { frameCount_ = count < 1 ? 1 : count; }
    void setCurrentFrame(int64_t frame) { current_ = frame; }

    void setBounds(Size bounds) { bounds_ = bounds; }
    Rect trackRect() const;
    double xForFrame(int64_t frame) const;
    int64_t frameForX(double x) const;
    // Width of the played part of the track, up to the knob.
    double filledWidth() const;

    // The frame to scrub to when the gesture lands on another frame; none otherwise.
    std::optional<int64_t> mouseDown(double x);
    std::optional<int64_t> mouseDragged(double x);
    void mouseUp() { dragging_ = false; }

private:
    std::optional<int64_t> moveTo(double x);
    int64_t frameCount_;
    int64_t current_ = 0;
    bool dragging_ = false;
    Size bounds_;
};

} // namespace movlark
