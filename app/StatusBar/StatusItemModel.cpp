/*
 * Drives the tray icon's view from phase, progress, saving and update events. Each animation is a
 * chain of one-shot tasks in which a tick posts the next, and the optional holding the task's
 * handle doubles as the flag that the animation runs.
 */
#include "StatusBar/StatusItemModel.hpp"

#include <cmath>
#include <utility>

namespace movlark {

StatusItemModel::StatusItemModel(MainExecutor& executor, View& view, std::function<bool()> shouldAnimate)
    : executor_(executor), view_(view), shouldAnimate_(std::move(shouldAnimate)) {}

StatusItemModel::~StatusItemModel() {
    *alive_ = false;
    if (blinkTimer_) blinkTimer_->cancel();
    if (gearTimer_) gearTimer_->cancel();
}

void StatusItemModel::updateIcon(RecordingPhase phase, OutputFormat format) {
    format_ = format;
    if (phase != RecordingPhase::encoding) saving_ = false;
    // Stopping comes before showing: stopBlinking() restores full opacity, so a blink caught in
    // its hidden half does not leave the next picture invisible.
    if (phase != RecordingPhase::recording) stopBlinking();
    if (phase != RecordingPhase::encoding) stopEncodingAnimation();
    view_.show(StatusIconAppearance::forPhase(phase, hasCLIUpdate_, format));
    if (phase == RecordingPhase::recording) startBlinking();
    if (phase == RecordingPhase::encoding) startEncodingAnimation();
}

void StatusItemModel::encodingProgressChanged(double progress, RecordingPhase currentPhase) {
    // During the save step a late progress value would overwrite the "Saving" tool tip.
    if (currentPhase != RecordingPhase::encoding || saving_) return;
    view_.setToolTip(StatusIconAppearance::encodingToolTip(progress, format_));
}

void StatusItemModel::savingChanged(bool saving, RecordingPhase currentPhase) {
    if (currentPhase != RecordingPhase::encoding || saving == saving_) return;
    saving_ = saving;
    // Going back to the encoding row also starts the gear again, which the save step had stopped.
    if (!saving) return updateIcon(currentPhase, format_);
    stopEncodingAnimation();
    view_.show(StatusIconAppearance::forSaving());
}

void StatusItemModel::setCLIUpdateAvailable(bool available, RecordingPhase currentPhase) {
    if (available == hasCLIUpdate_) return;
    hasCLIUpdate_ = available;
    // The other phases' rows do not depend on the flag; it is kept for the next idle icon.
    if (currentPhase == RecordingPhase::idle) updateIcon(RecordingPhase::idle, format_);
}

void StatusItemModel::startBlinking() {
    // A blink already running keeps its rhythm when the same phase is shown again. If motion is
    // unwanted nothing is posted, so a later change of that preference takes effect only at
    // another updateIcon().
    if (blinkTimer_ || !shouldAnimate_()) return;
    blinkVisible_ = true;
    blinkTimer_ = executor_.postAfter(kBlinkIntervalSeconds, [this, alive = alive_] {
        if (*alive) blinkTick();
    });
}

void StatusItemModel::blinkTick() {
    if (!blinkTimer_) return;
    if (!shouldAnimate_()) {
        stopBlinking();
        return;
    }
    const bool wasVisible = blinkVisible_;
    blinkVisible_ = !wasVisible;
    // The first tick, at 0.5 s, hides the icon and the second, at 1 s, shows it again.
    view_.setOpacity(wasVisible ? 0.0 : 1.0);
    blinkTimer_ = executor_.postAfter(kBlinkIntervalSeconds, [this, alive = alive_] {
        if (*alive) blinkTick();
    });
}

void StatusItemModel::stopBlinking() {
    if (blinkTimer_) {
        blinkTimer_->cancel();
        blinkTimer_.reset();
    }
    blinkVisible_ = true;
    view_.setOpacity(1.0);
}

void StatusItemModel::startEncodingAnimation() {
    if (gearTimer_ || !shouldAnimate_()) return;
    encodingAngle_ = 0;
    gearTimer_ = executor_.postAfter(kGearIntervalSeconds, [this, alive = alive_] {
        if (*alive) gearTick();
    });
}

void StatusItemModel::gearTick() {
    if (!gearTimer_) return;
    if (!shouldAnimate_()) {
        stopEncodingAnimation();
        return;
    }
    // 356 + 4 wraps to 0, so a full turn takes 90 ticks, about 6 s.
    encodingAngle_ = std::fmod(encodingAngle_ + kGearStepDegrees, 360.0);
    view_.setImageAngle(encodingAngle_);
    gearTimer_ = executor_.postAfter(kGearIntervalSeconds, [this, alive = alive_] {
        if (*alive) gearTick();
    });
}

void StatusItemModel::stopEncodingAnimation() {
    // Remembered before the handle is cleared, so that phases which never turned the gear cause no
    // extra redraw.
    const bool wasTurning = gearTimer_.has_value();
    if (gearTimer_) {
        gearTimer_->cancel();
        gearTimer_.reset();
    }
    encodingAngle_ = 0;
    // The gear stands upright again; the next phase's own picture follows right after.
    if (wasTurning) view_.setImageAngle(0);
}

} // namespace movlark
