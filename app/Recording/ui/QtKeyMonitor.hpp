#pragma once

#include "Recording/KeyEvent.hpp"
#include "Recording/KeyMonitor.hpp"

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace movlark {

// An application-wide key-down monitor: an event filter on the application that hands every
// key press, as a virtual key code with modifier flags, to its handler, and swallows the press
// when the handler consumed it. Removed when destroyed. GUI thread.
class QtKeyMonitor : public QObject, public KeyMonitor {
    Q_OBJECT

public:
    using Handler = std::function<bool(const KeyEvent&)>;

    explicit QtKeyMonitor(Handler handler);
    ~QtKeyMonitor() override;

    // The press as the recording keys see it; none for a key without a virtual code.
    static std::optional<KeyEvent> keyEvent(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler_;
};

} // namespace movlark
