#pragma once

#include "Recording/KeyEvent.hpp"
#include "Recording/KeyMonitor.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace movlark {

// An application-wide key-down monitor: an event filter on the application that hands every
// key press, as a virtual key code with modifier flags, to its handler, and swallows the press
// when the handler consumed it. GUI thread.
class QtKeyMonitor : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(const KeyEvent&)>;

    // Installs a monitor; destroying the result removes it at once. Its owner may do that from
    // inside the handler: the filter object itself goes once the event loop is back.
    static std::unique_ptr<KeyMonitor> install(Handler handler);

    // The press as the recording keys see it; none for a key without a virtual code.
    static std::optional<KeyEvent> keyEvent(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QtKeyMonitor(Handler handler);
    ~QtKeyMonitor() override;
    void stop();

    Handler handler_;
    bool stopped_ = false;
};

} // namespace movlark
