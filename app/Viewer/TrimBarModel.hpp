#pragma once

#include "Viewer/FrameTrack.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace movlark {

// The trim bar without its widget: two knobs marking the first and last frame to keep, moved by
// the pointer. Geometry is in the bar's own points (only x matters); the widget sets the bounds
// at every resize. 0 ≤ inFrame ≤ outFrame ≤ frameCount − 1 always. Main thread only.
class TrimBarModel {
public:
    enum class Knob { none, inKnob, outKnob };
    struct Change {
        int64_t inFrame = 0;
        int64_t outFrame = 0;
        bool movedIn = false;
        friend bool operator==(const Change&, const Change&) = default;
    };

    // Fewer than 2 frames make a bar of one frame.
    explicit TrimBarModel(int64_t frameCount);

    int64_t frameCount() const { return track_.frameCount; }
    int64_t inFrame() const { return in_; }
    int64_t outFrame() const { return out_; }
    Knob dragging() const { return dragging_; }
    // "5 to 21" (1-based) once a knob has moved; empty before.
    const std::string& valueDescription() const { return valueDescription_; }

    void setBounds(Size bounds) { track_.bounds = bounds; }
    const FrameTrack& track() const { return track_; }

    // Picks the nearer knob and moves it to `x`. On a tie: the out knob when both are on one
    // frame and `x` is right of them, else the in knob.
    Change mouseDown(double x);
    // Moves the knob being dragged; none when no knob is. Reported at every step, changed or not.
    std::optional<Change> mouseDragged(double x);
    void mouseUp() { dragging_ = Knob::none; }

    // The keyboard's move: `knob` to `frame`, clamped so the knobs never cross. Reported like a
    // drag step when the knob lands on another frame; none when it stays.
    std::optional<Change> moveKnob(Knob knob, int64_t frame);
    int64_t frameOf(Knob knob) const { return knob == Knob::outKnob ? out_ : in_; }

private:
    std::optional<Change> updateDrag(double x);
    Change place(bool movedIn, int64_t frame);
    FrameTrack track_;
    int64_t in_ = 0;
    int64_t out_;
    Knob dragging_ = Knob::none;
    std::string valueDescription_;
};

} // namespace movlark
