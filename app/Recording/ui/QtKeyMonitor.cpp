/*
 * Watches key presses across the application through an event filter and lets a handler swallow
 * them. install() returns a handle; destroying it silences the filter at once but leaves the
 * object's deletion to the event loop, so a handler can drop its own monitor while it runs. X key
 * codes are turned into virtual key codes before the handler sees them.
 */
#include "Recording/ui/QtKeyMonitor.hpp"

#include "Platform/X11KeyCodes.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace movlark {

namespace {

class MonitorHandle : public KeyMonitor {
public:
    explicit MonitorHandle(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~MonitorHandle() override { remove_(); }

private:
    std::function<void()> remove_;
};

} // namespace

std::unique_ptr<KeyMonitor> QtKeyMonitor::install(Handler handler) {
    auto* monitor = new QtKeyMonitor(std::move(handler));
    return std::make_unique<MonitorHandle>([monitor] {
        // stop() comes first because the object lives on until the event loop runs; deletion waits
        // because eventFilter() still uses the object after the handler returns.
        monitor->stop();
        monitor->deleteLater();
    });
}

void QtKeyMonitor::stop() {
    stopped_ = true;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

QtKeyMonitor::QtKeyMonitor(Handler handler) : handler_(std::move(handler)) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

QtKeyMonitor::~QtKeyMonitor() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<KeyEvent> QtKeyMonitor::keyEvent(const QKeyEvent& event) {
    const quint32 scanCode = event.nativeScanCode();
    // The range check keeps the cast to one byte lossless; 0 means the event carries no native
    // code.
    if (scanCode == 0 || scanCode > 255) return std::nullopt;
    std::optional<uint16_t> code = X11KeyCodes::virtualKeyCode(static_cast<uint8_t>(scanCode));
    if (!code) return std::nullopt;
    const auto state = static_cast<uint16_t>(event.nativeModifiers());
    return KeyEvent{*code, X11KeyCodes::flagsFromX11State(state)};
}

bool QtKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches the filter once for each object it is sent to (window, then widget):
    // only the window's delivery is handed on, so the handler sees each press once.
    if (!stopped_ && event->type() == QEvent::KeyPress && watched->isWindowType()) {
        if (auto key = keyEvent(*static_cast<QKeyEvent*>(event)); key && handler_ && handler_(*key))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace movlark
