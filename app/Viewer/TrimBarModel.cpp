#include "Viewer/TrimBarModel.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

TrimBarModel::TrimBarModel(int64_t frameCount)
    : track_{frameCount < 2 ? 1 : frameCount, {}}, out_(track_.frameCount - 1) {}

TrimBarModel::Change TrimBarModel::mouseDown(double x) {
    double outX = track_.xForFrame(out_);
    double toIn = std::fabs(x - track_.xForFrame(in_));
    double toOut = std::fabs(x - outX);
    if (toIn == toOut && in_ == out_) {
        // Knobs on one frame tie for every click: a click right of them means the out knob, else
        // the out knob could never be grabbed again once both sit at the start.
        dragging_ = x > outX ? Knob::outKnob : Knob::inKnob;
    } else if (toIn == toOut) {
        dragging_ = Knob::inKnob;
    } else {
        dragging_ = toIn < toOut ? Knob::inKnob : Knob::outKnob;
    }
    return *updateDrag(x);
}

std::optional<TrimBarModel::Change> TrimBarModel::mouseDragged(double x) {
    return updateDrag(x);
}

std::optional<TrimBarModel::Change> TrimBarModel::updateDrag(double x) {
    int64_t f = track_.frameForX(x);
    if (dragging_ == Knob::none) return std::nullopt;
    return place(dragging_ == Knob::inKnob, f);
}

std::optional<TrimBarModel::Change> TrimBarModel::moveKnob(Knob knob, int64_t frame) {
    if (knob == Knob::none) return std::nullopt;
    const int64_t before = frameOf(knob);
    Change change = place(knob == Knob::inKnob, std::clamp<int64_t>(frame, 0, track_.frameCount - 1));
    if (frameOf(knob) == before) return std::nullopt;
    return change;
}

TrimBarModel::Change TrimBarModel::place(bool movedIn, int64_t f) {
    if (movedIn) {
        in_ = std::min(f, out_);
    } else {
        out_ = std::max(f, in_);
    }
    valueDescription_ = std::to_string(in_ + 1) + " to " + std::to_string(out_ + 1);
    return Change{in_, out_, movedIn};
}

} // namespace movlark
