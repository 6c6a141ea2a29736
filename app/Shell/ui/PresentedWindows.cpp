#include "Shell/ui/PresentedWindows.hpp"

#include <QVariant>
#include <QWidget>

namespace movlark::PresentedWindows {

namespace {

constexpr const char* kProperty = "movlarkPresentedAt";
uint64_t gLast = 0;

} // namespace

void bringToFront(QWidget* window) {
    if (!window) return;
    // Marked before it maps: whoever watches the stacking sees the mark with the first event.
    window->setProperty(kProperty, QVariant::fromValue<qulonglong>(++gLast));
    window->show();
    window->raise();
    window->activateWindow();
}

uint64_t now() {
    return gLast;
}

bool presentedAfter(const QWidget* window, uint64_t since) {
    if (!window) return false;
    const QVariant mark = window->property(kProperty);
    return mark.isValid() && mark.toULongLong() > since;
}

} // namespace movlark::PresentedWindows
