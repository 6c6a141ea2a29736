/*
 * Covers one screen with a picker widget and turns pointer events into a window choice. Showing it
 * fills the model from the window source and takes the keyboard and pointer. Mouse events are then
 * converted for the model, which decides what is hovered or clicked, and painting reads the
 * hovered window back from it. Three coordinate spaces meet here: root places the widget, view
 * serves the model and the layout helpers, and local is what Qt uses for events and painting.
 */
#include "Recording/ui/QtWindowPicker.hpp"

#include "Accessibility/Announcer.hpp"
#include "Accessibility/SystemSettings.hpp"
#include "Shell/Localizer.hpp"
#include "Platform/Log.hpp"
#include "Recording/OverlayGeometry.hpp"
#include "Recording/ui/QtKeyMonitor.hpp"
#include "Recording/ui/X11Overlay.hpp"
#include "Shell/ui/QtText.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <exception>

namespace movlark {

namespace {

// Copies the numbers without converting between spaces, so callers pass a rectangle already in
// local coordinates.
QRectF qrect(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

} // namespace

QtWindowPicker::QtWindowPicker(const RecordingScreen& screen, Events events, WindowSource source)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      events_(std::move(events)), source_(std::move(source)), model_(ScreenCoordinates(screen)),
      compositor_(X11Overlay::compositorActive()), increaseContrast_(SystemSettings::increaseContrast()) {
    setObjectName(QStringLiteral("windowPicker"));
    setAttribute(Qt::WA_TranslucentBackground, compositor_);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    const ScreenCoordinates& c = model_.coordinates();
    const Rect root = c.localToRoot(c.localBounds());
    setGeometry(QRect(static_cast<int>(root.x), static_cast<int>(root.y), static_cast<int>(root.width),
                      static_cast<int>(root.height)));
    setAccessibleName(qs(Localizer::text("selection.accessibility.windowSelection", "Window selection")));
    setAccessibleDescription(qs(Localizer::text(
        "selection.accessibility.windowSelectionHelp",
        "Move your mouse over a window and click to select it for recording. Press Escape to cancel.")));
    // Tests the member because the parameter has been moved from. An empty function would throw
    // when loadWindows() calls it, leaving nothing to pick.
    if (!source_) source_ = [] { return CaptureWindow::onScreenWindows(); };
    grabRetry_.setInterval(20);
    connect(&grabRetry_, &QTimer::timeout, this, [this] { applyGrabs(); });
}

QtWindowPicker::~QtWindowPicker() {
    // Does its own release rather than relying on orderOut(), whose cleared flags keep a grab from
    // being released twice.
    escapeMonitor_.reset();
    if (keyboardGrabbed_) X11Overlay::ungrabKeyboard();
    if (pointerGrabbed_) X11Overlay::ungrabPointer();
}

void QtWindowPicker::makeKeyAndOrderFront() {
    // Taken before show(), or the picker itself could end up in the picture.
    if (!compositor_) snapshot_ = X11Overlay::snapshot(geometry());
    shown_ = true;
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    if (!escapeMonitor_)
        escapeMonitor_ = QtKeyMonitor::install([this](const KeyEvent& key) {
            if (key.keyCode != KeyEvent::keyEscape) return false;
            if (!detached_ && events_.cancelled) events_.cancelled();
            return true;
        });
    loadWindows();
    // Each showing gets the full number of retries, not what an earlier one left over.
    grabAttempts_ = 0;
    applyGrabs();
    Announcer::shared().announce(Localizer::text("selection.announce.windowPickerStart",
                                                 "Click a window to record. Press Escape to cancel."),
                                 AnnouncementPriority::medium);
}

void QtWindowPicker::detach() {
    // The callbacks may be running right now: they are switched off, not destroyed.
    detached_ = true;
    escapeMonitor_.reset();
}

void QtWindowPicker::removeEscapeMonitor() {
    escapeMonitor_.reset();
}

void QtWindowPicker::orderOut() {
    // Cleared together with the timer so that no later retry grabs input for a hidden window.
    shown_ = false;
    grabRetry_.stop();
    if (keyboardGrabbed_) X11Overlay::ungrabKeyboard();
    if (pointerGrabbed_) X11Overlay::ungrabPointer();
    keyboardGrabbed_ = pointerGrabbed_ = false;
    hide();
}

void QtWindowPicker::loadWindows() {
    try {
        // If the source throws, setWindows() is not reached and the model keeps the windows it
        // had; the picker stays up.
        model_.setWindows(source_(), WindowPickerModel::isOwnWindow);
    } catch (const std::exception& error) {
        log::error(std::string("Movlark: Failed to enumerate windows: ") + error.what());
    }
}

// Asks only for the grabs still missing, at first showing and then on each timer tick. An X11 grab
// can fail while the window is not yet viewable or another client holds the input.
void QtWindowPicker::applyGrabs() {
    if (!shown_) return grabRetry_.stop();
    if (!keyboardGrabbed_) keyboardGrabbed_ = X11Overlay::grabKeyboard(this);
    // Presses must come to the picker even over the live windows it shows through.
    if (!pointerGrabbed_) pointerGrabbed_ = X11Overlay::grabPointer(this);
    const bool missing = !keyboardGrabbed_ || !pointerGrabbed_;
    // The counter moves only when a grab is missing on xcb. The first call sees 0 and starts the
    // timer, and the 50th tick sees 50 and stops it, so retries last about 50 × 20 ms, or one
    // second. After that the picker stays shown without the missing grab.
    if (missing && QGuiApplication::platformName() == QLatin1String("xcb") && grabAttempts_++ < 50) {
        if (!grabRetry_.isActive()) grabRetry_.start();
    } else {
        grabRetry_.stop();
    }
}

Point QtWindowPicker::viewPoint(const QPointF& local) const {
    return model_.coordinates().localToView(Point{local.x(), local.y()});
}

void QtWindowPicker::mouseMoveEvent(QMouseEvent* event) {
    // Repaints only when the model returns true, as a repaint redraws the whole screen area.
    if (model_.mouseMoved(viewPoint(event->position()))) update();
}

void QtWindowPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A press that yields no window is ignored. The picker does not hide itself after a choice;
    // that is left to the callback.
    if (auto window = model_.click(viewPoint(event->position()));
        window && !detached_ && events_.windowChosen)
        events_.windowChosen(*window);
}

void QtWindowPicker::paintEvent(QPaintEvent*) {
    const ScreenCoordinates& c = model_.coordinates();
    const bool contrast = increaseContrast_;
    QPainter painter(this);
    // Source replaces pixels, alpha included. Under SourceOver a transparent fill would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!compositor_ && !snapshot_.isNull())
        painter.drawImage(rect(), snapshot_);
    else
        painter.fillRect(rect(), Qt::transparent);
    // Back to blending, or the dimming colour would replace the snapshot instead of darkening it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(
        rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(OverlayGeometry::pickerDimmingAlpha(contrast))));
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto& hovered = model_.hoveredWindow()) {
        const Rect view = model_.viewRect(*hovered);
        const QRectF r = qrect(c.viewToLocal(view));
        // The hovered window shows undimmed: cleared with a compositor, the snapshot without.
        if (!compositor_ && !snapshot_.isNull()) {
            // One rectangle is both target and source, which relies on one snapshot pixel per
            // local unit.
            painter.drawImage(r, snapshot_, r);
        } else {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(r, Qt::transparent);
            // Restored before the frame, tint and label, which would otherwise erase pixels too.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        const QColor blue(0, 122, 255);
        painter.setPen(QPen(blue, OverlayGeometry::pickerLineWidth(contrast)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        QColor tint = blue;
        tint.setAlphaF(0.1f);
        painter.fillRect(r, tint);

        const QFont font = systemFont(13, QFont::Medium);
        const QString label = qs(WindowPickerModel::labelText(*hovered));
        // Measured with the font used for drawing, so the background fits the text.
        QFontMetricsF metrics(font);
        const Size size{metrics.horizontalAdvance(label), metrics.height()};
        const Rect background = OverlayGeometry::pickerLabelBackground(view, size);
        const Point origin = OverlayGeometry::pickerLabelTextOrigin(background);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
        painter.drawRoundedRect(qrect(c.viewToLocal(background)), 4, 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Plain text: a title is never read as markup.
        painter.drawText(qrect(c.viewToLocal(Rect{origin.x, origin.y, size.width, size.height})),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
    }
    // Drawn last and outside the hover branch, so it shows with or without a hovered window and
    // lies over the cleared area.
    const QFont helpFont = systemFont(16, QFont::Medium);
    const QString help = qs(
        Localizer::text("selection.windowPickerHelpText", "Click a window to record  \u00B7  ESC to cancel"));
    QFontMetricsF metrics(helpFont);
    const Size size{metrics.horizontalAdvance(help), metrics.height()};
    const Point origin = OverlayGeometry::pickerHelpTextOrigin(c.frame(), size);
    painter.setFont(helpFont);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
    painter.drawText(qrect(c.viewToLocal(Rect{origin.x, origin.y, size.width, size.height})),
                     Qt::AlignLeft | Qt::AlignTop, help);
}

} // namespace movlark
