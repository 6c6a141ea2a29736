/*
 * Builds, paints and stacks a frameless panel that takes no focus. The compositor check in the
 * constructor settles the look for the window's whole life: painting fills a translucent or an
 * opaque rounded shape, and resizing cuts a new mask only in the opaque case. Showing an
 * override-redirect window registers it with the shared stacking keeper, and hiding takes it out
 * again.
 */
#include "Recording/ui/PanelWindow.hpp"

#include "Shell/ui/ToolkitConnection.hpp"
#include "Recording/ui/StayOnTop.hpp"
#include "Recording/ui/X11Overlay.hpp"

#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QShowEvent>

#include <xcb/xcb.h>

namespace movlark {

namespace {

const QColor kTranslucentBackground(30, 30, 32, 225);
const QColor kOpaqueBackground(38, 38, 40);

} // namespace

PanelWindow::PanelWindow(Kind kind, double cornerRadius) : kind_(kind), cornerRadius_(cornerRadius) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    flags |= kind == Kind::overrideRedirect ? (Qt::Window | Qt::X11BypassWindowManagerHint) : Qt::Tool;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    translucent_ = X11Overlay::compositorActive();
    // Decided before the native window exists: the visual is chosen when it is created.
    if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
}

void PanelWindow::setContrastBorder(bool on) {
    contrastBorder_ = on;
    update();
}

uint32_t PanelWindow::xWindow() const {
    // winId() would create a native window for a widget that has none yet, so the created flag is
    // tested first.
    if (!toolkitConnection() || !testAttribute(Qt::WA_WState_Created)) return 0;
    return static_cast<uint32_t>(winId());
}

void PanelWindow::stackAbove(uint32_t sibling) {
    xcb_connection_t* connection = toolkitConnection();
    const uint32_t window = xWindow();
    if (!connection || !window) return;
    if (sibling) {
        const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
    } else {
        const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    // xcb buffers requests; without the flush the restack could wait until something else flushes
    // the connection.
    xcb_flush(connection);
}

void PanelWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window manager keeps a tool window above others; an override-redirect one needs us.
    if (kind_ == Kind::overrideRedirect) StayOnTop::shared().add(this, StayOnTop::Layer::panel);
}

void PanelWindow::hideEvent(QHideEvent* event) {
    StayOnTop::shared().remove(this);
    QWidget::hideEvent(event);
}

void PanelWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    // Source mode replaces pixels, alpha included, so the next fill really clears the corners. In
    // the opaque case the mode stays SourceOver, the transparent fill changes nothing, and the
    // mask does the cutting.
    if (translucent_) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.fillPath(outline, translucent_ ? kTranslucentBackground : kOpaqueBackground);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (contrastBorder_) {
        painter.setPen(QPen(QColor(255, 255, 255, 128), 1));
        // The half-pixel inset keeps the 1-pixel stroke inside the widget: at width 100 its centre
        // runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
    }
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void PanelWindow::updateMask() {
    if (translucent_) return;
    // Without a compositor the corners are cut from the window's shape instead.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace movlark
