#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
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
// it again, in their layers. Our own override-redirect popups (menus, tool tips) and our windows
// that ask to stay on top (dialogs, the progress panel) may stay above.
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
    std::unique_ptr<X11Connection> watcher_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Coalesces the burst of events one restack of another client makes.
    QTimer pending_;
};

} // namespace movlark
