#pragma once

#include "Types/Geometry.hpp"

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

    static constexpr double kKnobWidth = 10;
    static constexpr double kTrackHeight = 6;

    // Fewer than 2 frames make a bar of one frame.
    explicit TrimBarModel(int64_t frameCount);

    int64_t frameCount() const { return frameCount_; }
    int64_t inFrame() const { return in_; }
    int64_t outFrame() const { return out_; }
    Knob dragging() const { return dragging_; }
    // "5 to 21" (1-based) once a knob has moved; empty before.
    const std::string& valueDescription() const { return valueDescription_; }

    void setBounds(Size bounds) { bounds_ = bounds; }
    Rect trackRect() const;
    Rect knobRect(double centreX) const;
    double xForFrame(int64_t frame) const;
    int64_t frameForX(double x) const;

    // Picks the nearer knob (the in knob on a tie) and moves it to `x`.
    Change mouseDown(double x);
    // Moves the knob being dragged; none when no knob is. Reported at every step, changed or not.
    std::optional<Change> mouseDragged(double x);
    void mouseUp() { dragging_ = Knob::none; }

private:
    std::optional<Change> updateDrag(double x);
    int64_t frameCount_;
    int64_t in_ = 0;
    int64_t out_;
    Knob dragging_ = Knob::none;
    Size bounds_;
    std::string valueDescription_;
};

} // namespace movlark
