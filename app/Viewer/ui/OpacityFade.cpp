/*
 * Steers one effect's opacity through a self-deleting Qt property animation, or sets it directly
 * when animation is off.
 */
#include "Viewer/ui/OpacityFade.hpp"

#include "Settings/SettingsManager.hpp"

namespace movlark {

void OpacityFade::fadeTo(double opacity, int milliseconds, std::function<void()> finished) {
    if (running_) {
        // Stopped, not finished: its own `finished` must not run.
        running_->disconnect();
        running_->stop();
    }
    if (!MotionPreference::shouldAnimate()) {
        effect_->setOpacity(opacity);
        if (finished) finished();
        return;
    }
    auto* animation = new QPropertyAnimation(effect_, "opacity", effect_);
    animation->setDuration(milliseconds);
    // With no start value set, the animation begins at the current opacity: a fade-in cut off at
    // 0.4 fades out from 0.4.
    animation->setEndValue(opacity);
    if (finished) QObject::connect(animation, &QPropertyAnimation::finished, effect_, std::move(finished));
    running_ = animation;
    // The deletion clears the QPointer, so isRunning() turns false without a reset here.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace movlark
