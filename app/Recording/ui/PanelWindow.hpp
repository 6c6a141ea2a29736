#pragma once

#include <QWidget>

#include <cstdint>

namespace movlark {

// The dark, round-cornered floating surface of the recording panels. With a compositing manager
// running when it is made (X11Overlay::compositorActive) the window is ARGB and paints its corners
// transparent; without one an X shape mask cuts the corners, since an opaque window would show
// black there. The window never takes the keyboard focus.
//
// Kinds: an override-redirect window that the window manager never sees (the control panel, which
// must stay above the full-screen selection overlay), or a frameless tool window kept above
// others (the encoding progress panel). An override-redirect one is kept above every other window
// and above the overlay while shown (StayOnTop). Main thread only.
class PanelWindow : public QWidget {
public:
    enum class Kind { overrideRedirect, tool };

    PanelWindow(Kind kind, double cornerRadius);

    bool isTranslucent() const { return translucent_; }
    // A thin white border for displays asked to show more contrast.
    void setContrastBorder(bool on);
    // Restacks the window directly above `sibling` (an X window id); with 0, on top of its
    // siblings. Needs a shown window; nothing happens off X11.
    void stackAbove(uint32_t sibling);
    // The window's X id, 0 before it exists or off X11.
    uint32_t xWindow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    Kind kind_;
    double cornerRadius_;
    bool translucent_ = false;
    bool contrastBorder_ = false;
};

} // namespace movlark
