#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>

#include <functional>

namespace movlark {

// Fades one opacity effect: a new fade stops the one running, so quick in-out-in changes never
// pile up animations fighting over the value. With reduced motion the value is set at once.
// GUI thread only.
class OpacityFade {
public:
    explicit OpacityFade(QGraphicsOpacityEffect* effect) : effect_(effect) {}

    // `finished` runs when the value has reached `opacity` (at once with reduced motion), not when
    // a later fade took over.
    void fadeTo(double opacity, int milliseconds, std::function<void()> finished = {});
    bool isRunning() const { return running_ != nullptr; }
    QGraphicsOpacityEffect* effect() const { return effect_; }

private:
    QGraphicsOpacityEffect* effect_;
    QPointer<QPropertyAnimation> running_;
};

} // namespace movlark
