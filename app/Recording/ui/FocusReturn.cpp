#include "Recording/ui/FocusReturn.hpp"

#include "Platform/OwnWindows.hpp"
#include "Recording/ui/X11Overlay.hpp"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace movlark {

namespace {

std::set<uint32_t> ourVisibleWindows() {
    std::set<uint32_t> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->testAttribute(Qt::WA_WState_Created))
            windows.insert(static_cast<uint32_t>(widget->winId()));
    return windows;
}

} // namespace

void FocusReturn::windowOpened() {
    if (open_++ > 0) return;
    previous_ = X11Overlay::activeWindow();
    oursBefore_ = ourVisibleWindows();
}

void FocusReturn::windowClosed() {
    if (open_ == 0 || --open_ > 0) return;
    QTimer::singleShot(0, qApp, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->open_ == 0) self->giveBack();
    });
}

void FocusReturn::giveBack() {
    const std::optional<uint32_t> target = std::exchange(previous_, std::nullopt);
    if (!target || !X11Overlay::windowExists(*target)) return;
    const std::optional<uint32_t> now = X11Overlay::activeWindow();
    if (now == target) return;
    if (now) {
        // Another program's window: the user went there. A window of ours the flow opened and
        // that is showing: on purpose. The flow's own windows, now hidden, and windows of ours
        // that were already open only hold the focus by default.
        if (!OwnWindows::isOwnWindowID(*now)) return;
        if (ourVisibleWindows().contains(*now) && !oursBefore_.contains(*now)) return;
    }
    X11Overlay::requestActivation(*target);
}

} // namespace movlark
