#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

namespace movlark {

class X11Connection;

// Keeps the recording's override-redirect windows (the selection overlay, which draws the border
// and the annotations, and the control panel over it) above every other window while they are
// shown. The window manager does not stack them: a window it raises or activates later (the home
// window, the window the focus goes back to) lands above them and hides the border and the
// strokes drawn over it. So the root window's children are watched on a connection of our own
// (SubstructureNotify), and whenever a window ends up above ours, ours are stacked directly above
// it again, in their layers. Our own override-redirect popups (menus, tool tips), our windows
// that ask to stay on top (dialogs, the progress panel) and our windows the user opened or
// brought forward after ours appeared (settings opened from the tray) may stay above: a click
// meant for them must not land on the control panel.
//
// GUI thread only; does nothing off X11.
class StayOnTop : public QObject {
public:
    enum class Layer { overlay = 0, panel = 1 };

    static StayOnTop& shared();

    // Starts keeping `window` on top (again). Call once it is shown.
    void add(QWidget* window, Layer layer);
    void remove(QWidget* window);

    // Stacks the windows on top now if anything lies above them; returns whether it restacked.
    bool restackIfCovered();

private:
    StayOnTop();
    ~StayOnTop() override;
    void startWatching();
    void stopWatching();
    void drain();

    struct Entry {
        QPointer<QWidget> window;
        Layer layer;
        uint32_t id = 0;
    };
    std::vector<Entry> entries_;
    // Our windows that were showing when ours appeared, and the presentation moment then.
    std::set<uint32_t> shownBefore_;
    uint64_t since_ = 0;
    uint32_t activeAtom_ = 0; // _NET_ACTIVE_WINDOW on the watching connection
    std::unique_ptr<X11Connection> watcher_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Coalesces the burst of events one restack of another client makes.
    QTimer pending_;
};

} // namespace movlark
