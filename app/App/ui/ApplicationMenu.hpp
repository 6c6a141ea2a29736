#pragma once

#include "Shell/NotificationCenter.hpp"

#include <QObject>

class QMenuBar;
class QWidget;

namespace movlark {

// The application's own commands, as a menu bar inside each home, viewer and settings window
// (X11 has no global menu bar): Settings… (Ctrl+,); File ▸ New Recording ▸ Region…, Window…,
// Full Screen, and Open GIF… (Ctrl+O); Window ▸ Movlark Home (Ctrl+0). The recording and
// open commands only post their notifications (menuRecordRegion, menuRecordWindow,
// menuRecordFullScreen, menuOpenGIF); the delegate's observers turn them into the status menu's
// commands, so nothing here touches the recording controller. The frameless viewer gets no bar,
// only Settings… and Open GIF… on their keys; Ctrl+0 stays the player's actual-size key there.
// Watches the application for those windows once made; main thread.
class ApplicationMenu : public QObject {
    Q_OBJECT

public:
    explicit ApplicationMenu(NotificationCenter& center, QObject* parent = nullptr);
    ~ApplicationMenu() override;

    // Gives `window` the menu bar (once; a window that has one keeps it). Its layout gets the bar
    // as its menu bar. Returns the bar, or null when the window has no layout. A frameless window
    // (the viewer) gets no bar, only the commands that have a key, as its own actions.
    static QMenuBar* attach(QWidget* window, NotificationCenter& center);
    // Whether `window` is one that carries the menu (by its object name).
    static bool carriesMenu(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NotificationCenter& center_;
};

} // namespace movlark
