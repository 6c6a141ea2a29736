#pragma once

#include "Viewer/FrameTrack.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace movlark {

// The frame-removal scrubber without its widget: one knob picking a frame among `frameCount`.
// Its track is a FrameTrack, as the trim bar's. The editor sets frameCount first and then currentFrame
// (kept in range by it). Main thread only.
class FrameScrubberModel {
public:
    explicit FrameScrubberModel(int64_t frameCount) : track_{frameCount < 2 ? 1 : frameCount, {}} {}

    int64_t frameCount() const { return track_.frameCount; }
    int64_t currentFrame() const { return current_; }
    bool isDragging() const { return dragging_; }
    // "3 / 5": the picked frame counted from 1 over the count.
    std::string valueDescription() const;

    void setFrameCount(int64_t count) { track_.frameCount = count < 1 ? 1 : count; }
    void setCurrentFrame(int64_t frame) { current_ = frame; }

    void setBounds(Size bounds) { track_.bounds = bounds; }
    const FrameTrack& track() const { return track_; }
    // Width of the played part of the track, up to the knob.
    double filledWidth() const;

    // The frame to scrub to when the gesture lands on another frame; none otherwise.
    std::optional<int64_t> mouseDown(double x);
    std::optional<int64_t> mouseDragged(double x);
    void mouseUp() { dragging_ = false; }
    // The keyboard's move: to `frame`, clamped to the track; the frame to scrub to when it is
    // another one, none otherwise.
    std::optional<int64_t> moveToFrame(int64_t frame);

private:
    std::optional<int64_t> moveTo(double x);
    FrameTrack track_;
    int64_t current_ = 0;
    bool dragging_ = false;
};

} // namespace movlark
