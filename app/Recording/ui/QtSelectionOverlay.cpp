/*
 * Covers a screen with a window in which the user picks a region, and which then frames that
 * region and takes drawings during the recording. Mouse and key events are converted to view
 * points and passed to a selection model, whose callbacks come back here to redraw, change the
 * cursor or notify the owner. Everything is painted into one off-screen image; without a
 * compositor, the window's shape is cut to match it. The current mode also decides which input the
 * window takes and which grabs it holds. detach() silences the callbacks and orderOut() releases
 * the grabs; both must work from inside a callback.
 */
#include "Recording/ui/QtSelectionOverlay.hpp"

#include "Accessibility/Announcer.hpp"
#include "Accessibility/SystemSettings.hpp"
#include "Hotkey/HotkeyManager.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Processing/AnnotationColor.hpp"
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/OverlayGeometry.hpp"
#include "Recording/ui/QtKeyMonitor.hpp"
#include "Recording/ui/StayOnTop.hpp"
#include "Recording/ui/X11Overlay.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/ui/QtText.hpp"

#include <QApplication>
#include <QBitmap>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRgb>

#include <memory>

namespace movlark {

namespace {

// Border colour while recording with annotation off; systemPurple() marks annotation mode.
QColor systemBlue() {
    return QColor(0, 122, 255);
}
QColor systemPurple() {
    return QColor(175, 82, 222);
}

// `alpha` scales the colour's own alpha, so a highlight can reuse the annotation's colour at 0.3.
// A colour that Qt rejects as invalid becomes opaque red rather than an undefined pen.
QColor annotationColor(AnnotationColor color, double alpha = 1) {
    std::array<double, 4> c = rgbaComponents(color);
    QColor result = QColor::fromRgbF(static_cast<float>(c[0]), static_cast<float>(c[1]),
                                     static_cast<float>(c[2]), static_cast<float>(c[3] * alpha));
    return result.isValid() ? result : QColor(255, 0, 0);
}

// Without a compositor a pixel of the overlay is either shown, opaque, or not at all: a
// translucent stroke (a highlight, a text's backdrop, antialiased edges) cannot blend with the
// screen below. So each translucent pixel becomes its own colour, opaque, or a hole onto the live
// screen, by an ordered 4 x 4 threshold: of every 16 pixels about alpha x 16 show the colour and
// the rest what lies beneath. Seen from a normal distance that is the colour the stroke has in the
// recording, where it is blended over the same screen, and what lies beneath stays live (a grab
// of the screen under the stroke would freeze it). Every pixel ends fully opaque or fully clear,
// so the window's 1-bit shape takes them all.
void showTranslucencyAsDither(QImage& image, const QRect& area) {
    // Each value from 0 to 15 occurs once, so the thresholds below run from 8 to 248 in steps of
    // 16. An alpha of 77 (a 0.3 highlight) exceeds 8, 24, 40, 56 and 72, so 5 of 16 pixels show;
    // an alpha of 128 shows 8.
    static constexpr int kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Finished pixels are left alone, so running this again over an area already dithered
            // changes nothing.
            if (alpha == 0 || alpha == 255) continue;
            // The pattern is anchored to image coordinates, not to `area`, so a partly repainted
            // area joins its surroundings without a seam.
            const int threshold = kOrder[y & 3][x & 3] * 16 + 8;
            // The stored colour is premultiplied; it must be divided by its alpha before it is
            // made opaque, or it would come out too dark.
            line[x] = alpha > threshold ? (qUnpremultiply(pixel) | 0xFF000000u) : 0u;
        }
    }
}

// Width is the advance of the text on one line and height is the font's line height, so a label's
// height does not depend on its letters.
Size textSize(const QFont& font, const QString& text) {
    QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

} // namespace

// The window bypasses the window manager, so stacking and keyboard focus are not managed for it:
// this class raises the window and grabs input itself. The compositor state is read here, once,
// and the painting, shape and grab code all rely on the same answer.
QtSelectionOverlay::QtSelectionOverlay(const RecordingScreen& screen, Events events)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      screen_(screen), coordinates_(screen), events_(std::move(events)), model_(screen.frame),
      compositor_(X11Overlay::compositorActive()), increaseContrast_(SystemSettings::increaseContrast()) {
    setObjectName(QStringLiteral("selectionOverlay"));
    // Must be set before the native window exists, because the window's visual is chosen when it
    // is created.
    setAttribute(Qt::WA_TranslucentBackground, compositor_);
    // paintEvent() replaces every pixel it is asked for, so a background fill beforehand would be
    // wasted.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, Qt sends moves only while a button is held, and the model would get no
    // mouseMoved() for hover cursors.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    const Rect root = coordinates_.localToRoot(coordinates_.localBounds());
    setGeometry(QRect(static_cast<int>(root.x), static_cast<int>(root.y), static_cast<int>(root.width),
                      static_cast<int>(root.height)));
    setAccessibleName(
        qs(Localizer::text("selection.accessibility.regionSelection", "Screen region selection")));
    setAccessibleDescription(qs(Localizer::text("selection.accessibility.regionSelectionHelp",
                                                "Click and drag to select a screen region, or press Space "
                                                "for keyboard selection. In keyboard mode: arrow "
                                                "keys move, Alt+arrow resizes, Shift for larger steps, "
                                                "Return to confirm. Press Escape to cancel.")));

    SelectionModel::Callbacks& c = model_.callbacks();
    c.onSelectionComplete = [this](Rect r) { handleSelectionComplete(r); };
    // Used until setRecordingCallbacks() puts the recording's own cancel in its place.
    c.onCancel = [this] {
        if (!detached_ && events_.selectionCancelled) events_.selectionCancelled();
    };
    // The model works in view points; the owner gets the region in local coordinates, as it does
    // from handleSelectionComplete().
    c.onSelectionMoved = [this](Rect r) {
        if (!detached_ && shown_ && events_.selectionMoved)
            events_.selectionMoved(coordinates_.viewToLocal(r));
    };
    c.onReadyConfirm = [this] {
        if (!detached_ && model_.currentRect() && shown_ && events_.readyConfirmed) events_.readyConfirmed();
    };
    // These set the widget's own cursor, which has no visible effect while the crosshair is pushed
    // as the application's override cursor.
    c.setCursor = [this](SelectionModel::Cursor cursor) {
        using C = SelectionModel::Cursor;
        switch (cursor) {
        case C::arrow:
            return setCursor(Qt::ArrowCursor);
        case C::crosshair:
            return setCursor(Qt::CrossCursor);
        case C::openHand:
            return setCursor(Qt::OpenHandCursor);
        case C::closedHand:
            return setCursor(Qt::ClosedHandCursor);
        case C::resizeDiagonalTopLeft:
            return setCursor(Qt::SizeFDiagCursor);
        case C::resizeDiagonalTopRight:
            return setCursor(Qt::SizeBDiagCursor);
        case C::resizeVertical:
            return setCursor(Qt::SizeVerCursor);
        case C::resizeHorizontal:
            return setCursor(Qt::SizeHorCursor);
        }
    };
    c.announce = [](const std::string& text, int priority) {
        // Priorities from 90 upwards are announced as high: 90 is high, 89 is medium.
        Announcer::shared().announce(text, priority >= 90 ? AnnouncementPriority::high
                                                          : AnnouncementPriority::medium);
    };
    c.redraw = [this] { refresh(); };
    model_.setAnnotationInput(&annotationInput_);
    // The annotation input decides when text is typed and where; the field itself is a child
    // widget made here.
    annotationInput_.callbacks().openTextField = [this](Rect frame, AnnotationColor color) {
        openTextField(frame, color);
    };
    annotationInput_.callbacks().closeTextField = [this] { closeTextField(); };
    annotationInput_.callbacks().redraw = [this] { refresh(); };

    // 20 ms between tries and at most 50 tries in applyGrabs() give the grabs about one second.
    grabRetry_.setInterval(20);
    connect(&grabRetry_, &QTimer::timeout, this, [this] { applyGrabs(); });
}

// Covers an overlay destroyed without orderOut() or detach(). After those two, the flags and the
// empty monitor leave nothing to pop or ungrab a second time.
QtSelectionOverlay::~QtSelectionOverlay() {
    StayOnTop::shared().remove(this);
    escapeMonitor_.reset();
    popCrosshair();
    if (keyboardGrabbed_) X11Overlay::ungrabKeyboard();
    if (pointerGrabbed_) X11Overlay::ungrabPointer();
}

void QtSelectionOverlay::makeKeyAndOrderFront() {
    // The snapshot has to be taken before show(), or the overlay would photograph itself. It
    // becomes the backdrop of the dimming.
    if (!compositor_) snapshot_ = X11Overlay::snapshot(geometry());
    // Set before the steps below, since updateShapeAndGrabs(), takesKeys() and takesMouse() do
    // nothing useful while it is false.
    shown_ = true;
    // Forgetting the last input state makes updateInput() set the input region and try the grabs
    // even if the mode is the same as at the last showing.
    inputState_.reset();
    render();
    show();
    raise();
    StayOnTop::shared().add(this, StayOnTop::Layer::overlay);
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    pushCrosshair();
    installEscapeMonitor();
    // Comes after show() because grabs need a viewable window; any that still fail are retried by
    // the timer.
    updateShapeAndGrabs();
    Announcer::shared().announce(
        Localizer::text(
            "selection.announce.selectionStart",
            "Screen region selection. Drag to select, or press Space for keyboard mode. Press Escape "
            "to cancel."),
        AnnouncementPriority::medium);
}

// Can be called repeatedly: each grab is released only if its flag says it is held. The crosshair
// and the Escape monitor are left as they are; detach() or their own methods release them.
void QtSelectionOverlay::orderOut() {
    shown_ = false;
    grabRetry_.stop();
    if (keyboardGrabbed_) X11Overlay::ungrabKeyboard();
    if (pointerGrabbed_) X11Overlay::ungrabPointer();
    keyboardGrabbed_ = pointerGrabbed_ = false;
    inputState_.reset();
    // The next refresh() must then paint everything and not just the area of a stroke.
    shapeKey_.reset();
    if (drawsOverOwnWindows_) qApp->removeEventFilter(this), drawsOverOwnWindows_ = false;
    StayOnTop::shared().remove(this);
    hide();
}

void QtSelectionOverlay::detach() {
    // The callbacks may be running right now (the controller lets go of the window from inside
    // them): they stay alive with the window and are only switched off.
    detached_ = true;
    // This may run inside the monitor's own handler, when Escape makes the owner drop the overlay.
    // It works because the monitor's object is deleted later by the event loop.
    escapeMonitor_.reset();
    popCrosshair();
}

void QtSelectionOverlay::installEscapeMonitor() {
    if (escapeMonitor_) return;
    // The monitor sees Escape before any widget does, so while it is installed neither
    // keyPressEvent() nor the text field receives that key. Other keys pass through.
    escapeMonitor_ = QtKeyMonitor::install([this](const KeyEvent& key) {
        if (key.keyCode != KeyEvent::keyEscape) return false;
        if (!detached_ && events_.selectionCancelled) events_.selectionCancelled();
        // Nothing of the overlay is used after the callback, which may have detached it. Escape
        // counts as consumed either way.
        return true;
    });
}

void QtSelectionOverlay::removeEscapeMonitor() {
    escapeMonitor_.reset();
}

void QtSelectionOverlay::pushCrosshair() {
    // One push owed at most, so each pop matches a push.
    if (crosshairPushed_) return;
    // Qt keeps override cursors on a stack shared by the whole application, so an unmatched push
    // would leave the crosshair on every window.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    crosshairPushed_ = true;
}

void QtSelectionOverlay::popCrosshair() {
    if (!crosshairPushed_) return;
    QGuiApplication::restoreOverrideCursor();
    crosshairPushed_ = false;
}

void QtSelectionOverlay::enterReadyMode() {
    model_.enterReadyMode();
    // Ready mode takes the same input as selecting, so the grabs stay; the shape follows the
    // current selection.
    updateShapeAndGrabs();
}

// Once recording, the overlay takes neither mouse nor keys unless a countdown or annotation mode
// is on, so the desktop is usable again. The model changes mode first because refresh() reads the
// mode for painting, shape and grabs.
void QtSelectionOverlay::transitionToRecordingMode() {
    model_.enterRecordingMode();
    popCrosshair();
    removeEscapeMonitor();
    refresh();
}

void QtSelectionOverlay::setAnnotationMode(bool on) {
    model_.setAnnotationMode(on);
    // The crosshair is pushed for drawing even though the recording took it off; popping is
    // ignored when none is owed.
    if (on)
        pushCrosshair();
    else
        popCrosshair();
    refresh();
}

void QtSelectionOverlay::setCountdownMode(bool on) {
    model_.setCountdownMode(on);
    // During a countdown takesKeys() is true and takesMouse() stays false, so a key can skip the
    // countdown while clicks still go to the windows below.
    updateShapeAndGrabs();
}

void QtSelectionOverlay::setCountdownSkip(std::function<void()> skip) {
    countdownSkip_ = std::move(skip);
    // The model gets a lambda that looks up the stored function at call time, so detach() can
    // switch it off without destroying a function that may be running.
    model_.callbacks().onCountdownSkip = [this] {
        if (!detached_ && countdownSkip_) countdownSkip_();
    };
}

void QtSelectionOverlay::setRecordingCallbacks(RecordingCallbacks callbacks) {
    recordingCallbacks_ = std::move(callbacks);
    // Takes a pointer to a member instead of a copy of the function: the member is read when the
    // event happens, so an empty one is skipped and a detached overlay stays silent.
    auto forward = [this](std::function<void()> RecordingCallbacks::*member) {
        return [this, member] {
            if (!detached_ && recordingCallbacks_.*member) (recordingCallbacks_.*member)();
        };
    };
    SelectionModel::Callbacks& c = model_.callbacks();
    c.onPauseResume = forward(&RecordingCallbacks::onPauseResume);
    c.onStop = forward(&RecordingCallbacks::onStop);
    c.onSave = forward(&RecordingCallbacks::onSave);
    c.onShare = forward(&RecordingCallbacks::onShare);
    // Replaces the cancel set in the constructor: from here on, the model's cancel reaches the
    // recording and no longer `selectionCancelled`.
    c.onCancel = forward(&RecordingCallbacks::onCancel);
    c.onAnnotationToggle = forward(&RecordingCallbacks::onAnnotationToggle);
    c.onAnnotationUndo = forward(&RecordingCallbacks::onAnnotationUndo);
}

// Neither object is owned. Both are read on each repaint, so they must stay alive until others, or
// null, are set here.
void QtSelectionOverlay::setAnnotationObjects(AnnotationStore* store, AnnotationDrawingHandler* handler) {
    store_ = store;
    handler_ = handler;
    // Two stores could give equal keys, for example when both are empty, so the key is dropped to
    // force a full repaint.
    shapeKey_.reset();
    model_.setAnnotationStore(store);
    annotationInput_.setObjects(store, handler);
    refresh();
}

// Ends a selection drag or a keyboard selection. A region that is too small is refused with an
// announcement and a label; a good one goes to one of two owner callbacks, depending on the
// auto-start preference, which counts as off when unset.
void QtSelectionOverlay::handleSelectionComplete(Rect view) {
    if (!OverlayGeometry::isLargeEnough(view)) {
        Announcer::shared().announce(tooSmallText().toStdString(), AnnouncementPriority::high);
        // The overlay stays for another try: closing it would take the next drag away.
        model_.clearSelection();
        refusalShown_ = true;
        refresh();
        return;
    }
    if (!shown_ || detached_) return;
    const Rect region = coordinates_.viewToLocal(view);
    const bool autoStart =
        SettingsManager::store().boolean(PreferenceKey::autoStartAfterRegionSelection).value_or(false);
    auto& handler = autoStart ? events_.selectionConfirmedForRecording : events_.selectionConfirmedForReady;
    // The owner may drop the overlay inside this call, so nothing follows it here. The widget
    // itself survives until the event loop runs.
    if (handler) handler(region);
}

// Qt's widget coordinates to the model's view points; painting goes the opposite way through
// viewToLocal().
Point QtSelectionOverlay::viewPoint(const QPointF& local) const {
    return coordinates_.localToView(Point{local.x(), local.y()});
}

void QtSelectionOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Cleared before the model acts, so that whatever mouseDown() redraws no longer carries the
    // refusal.
    refusalShown_ = false;
    model_.mouseDown(viewPoint(event->position()));
}

void QtSelectionOverlay::mouseMoveEvent(QMouseEvent* event) {
    const Point p = viewPoint(event->position());
    // Move events report no single button(), so the set of held buttons tells a drag from a hover.
    if (event->buttons() & Qt::LeftButton)
        model_.mouseDragged(p);
    else
        model_.mouseMoved(p);
}

void QtSelectionOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    model_.mouseUp(viewPoint(event->position()));
    // A release can end the overlay's phase (a completed selection); grabs follow the phase.
    if (shown_) updateInput();
}

void QtSelectionOverlay::keyPressEvent(QKeyEvent* event) {
    // While the overlay holds the keyboard, the desktop never sees the capture shortcut: it is
    // matched here so a second press still ends the capture.
    if (HotkeyManager* hotkeys = HotkeyManager::shared();
        hotkeys && event->nativeScanCode() > 0 && event->nativeScanCode() < 256 &&
        hotkeys->matches(static_cast<uint8_t>(event->nativeScanCode()),
                         static_cast<uint16_t>(event->nativeModifiers()))) {
        hotkeys->trigger();
        return;
    }
    // Keys without a virtual code are dropped; the rest go to the model, which knows the mode.
    if (auto key = QtKeyMonitor::keyEvent(*event)) model_.keyDown(*key);
}

// Keys are wanted while selecting and in ready mode, and while recording only for a countdown or
// for drawing.
bool QtSelectionOverlay::takesKeys() const {
    if (!shown_) return false;
    if (!model_.isRecordingMode()) return true;
    return model_.isCountdownMode() || model_.isAnnotationMode();
}

// Differs from takesKeys() in one case, the countdown, when the pointer stays with the desktop.
bool QtSelectionOverlay::takesMouse() const {
    if (!shown_) return false;
    return !model_.isRecordingMode() || model_.isAnnotationMode();
}

// Repaints after any change of the model or the annotations. If the key shows that nothing but the
// stroke in progress differs from the last full pass, just the stroke's area is redone; otherwise
// the whole frame, the shape and the grabs are. This keeps drawing fluent, since a full pass
// builds a region from all the pixels of the screen.
void QtSelectionOverlay::refresh() {
    if (shown_ && shapeKey_ && frame_.size() == size() && *shapeKey_ == shapeKey()) {
        // Only the stroke being drawn changed: its old and new areas are painted and shaped anew.
        const QRect stroke = strokeBounds();
        // The old area is included because a stroke can shrink: pulled back from 200 to 50 pixels,
        // it leaves 150 to erase.
        const QRect dirty = (stroke | strokeArea_) & rect();
        strokeArea_ = stroke;
        if (dirty.isEmpty()) return;
        render(dirty);
        update(dirty);
        // `committedShape_` holds everything but the stroke, so adding the stroke's present pixels
        // gives the full shape, and the previous position drops out by itself.
        if (!compositor_) setShownRegion(committedShape_ + paintedRegion(stroke));
        return;
    }
    render();
    update();
    if (shown_) updateShapeAndGrabs();
}

// Sums up what the recording overlay shows apart from the stroke in progress. Anything new painted
// outside the stroke has to be added here, or refresh() will repaint only the stroke's area and
// miss it.
QtSelectionOverlay::ShapeKey QtSelectionOverlay::shapeKey() const {
    ShapeKey key;
    key.annotating = model_.isAnnotationMode();
    key.countdown = model_.isCountdownMode();
    key.selection = model_.currentRect();
    if (store_) {
        key.annotationCount = store_->annotations().size();
        // The count alone would miss an undo followed by a new annotation: it stays the same while
        // the newest id changes.
        if (!store_->annotations().empty()) key.newestAnnotation = store_->annotations().back().id;
    }
    if (textField_) key.textField = textField_->geometry();
    key.refusalShown = refusalShown_;
    return key;
}

// The stroke's area in local pixels, including everything drawn beside its line; empty when
// nothing is being drawn. Text is excluded because it is typed in a child widget and not painted
// as a stroke.
QRect QtSelectionOverlay::strokeBounds() const {
    if (!handler_ || !handler_->inProgress || handler_->inProgress->tool == AnnotationTool::text) return {};
    const AnnotationDrawingHandler::InProgressAnnotation& stroke = *handler_->inProgress;
    const Point a = coordinates_.viewToLocal(annotationInput_.denormalize(stroke.startPoint));
    const Point b = coordinates_.viewToLocal(annotationInput_.denormalize(stroke.currentPoint));
    // An arrow's head reaches 2.5 line widths to each side of the line, round and square caps
    // half a width past the ends; antialiasing adds a pixel.
    const double margin = 3 * stroke.style.lineWidth + 2;
    // Normalised because a stroke can be drawn towards the left or upwards, which would give a
    // negative size.
    const QRectF bounds =
        QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized().adjusted(-margin, -margin, margin, margin);
    return bounds.toAlignedRect();
}

// The painted pixels of `area` as a region in window coordinates. It relies on render() having
// left each pixel fully opaque or fully clear, since the mask has only one bit per pixel.
QRegion QtSelectionOverlay::paintedRegion(const QRect& area) const {
    const QRect within = area & frame_.rect();
    if (within.isEmpty()) return {};
    const QImage alpha = (within == frame_.rect() ? frame_ : frame_.copy(within)).createAlphaMask();
    if (alpha.isNull()) return {};
    // A copied part starts at (0, 0), so the region is moved back to where the part came from.
    return QRegion(QBitmap::fromImage(alpha)).translated(within.topLeft());
}

// Recomputes the window's shape from the whole frame and then its input. render() must have run
// before it in recording mode, because the shape is read from the painted image.
void QtSelectionOverlay::updateShapeAndGrabs() {
    if (!shown_) return;
    const QRect all = rect();
    // Dropped first and kept again only in recording mode, so refresh() does the full work on
    // every change while a region is being selected.
    shapeKey_.reset();
    strokeArea_ = strokeBounds();
    if (model_.isRecordingMode()) {
        if (!compositor_) {
            // What is not painted must not be shown, or it shows black: the bounding region is
            // exactly the painted pixels.
            committedShape_ = paintedRegion(all);
            // The field is a child widget that is not part of `frame_`; without its rectangle the
            // shape would cut it away.
            if (textField_) committedShape_ += textField_->geometry();
            setShownRegion(committedShape_);
        }
        // A stroke being drawn now is in this shape, which therefore cannot be kept for the
        // strokes to come: the next change computes it whole again.
        if (strokeArea_.isEmpty()) shapeKey_ = shapeKey();
    } else if (!compositor_) {
        if (auto selection = model_.currentRect()) {
            const Rect local = coordinates_.viewToLocal(*selection);
            // The outline is centred on the selection's edge, so its inner half must stay outside
            // the hole. With an outline 2 wide the inset is 1, and a selection of 100 x 80 at (10,
            // 20) gives a hole of 98 x 78 at (11, 21).
            const int inset =
                static_cast<int>(std::ceil(OverlayGeometry::outlineWidth(increaseContrast_) / 2));
            QRect hole(static_cast<int>(std::lround(local.x)) + inset,
                       static_cast<int>(std::lround(local.y)) + inset,
                       static_cast<int>(std::lround(local.width)) - 2 * inset,
                       static_cast<int>(std::lround(local.height)) - 2 * inset);
            // A selection no wider or higher than twice the inset leaves no valid hole, and the
            // window then stays whole.
            setShownRegion(hole.isValid() ? QRegion(all).subtracted(hole) : QRegion(all));
        } else {
            setShownRegion(QRegion(all));
        }
    }
    updateInput();
}

void QtSelectionOverlay::setShownRegion(const QRegion& region) {
    shownRegion_ = region;
    X11Overlay::setBoundingRegion(this, region);
}

void QtSelectionOverlay::updateInput() {
    // The pointer grab gives presses over the holes of the shape to the overlay, except where a
    // window of ours lies beneath (the home window, a viewer): X reports those to that window, and
    // keys to one of ours that has the focus. While drawing, what those windows get comes here.
    const bool draws = shown_ && model_.isRecordingMode() && model_.isAnnotationMode();
    if (draws != drawsOverOwnWindows_) {
        drawsOverOwnWindows_ = draws;
        if (draws)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
    const std::pair<bool, bool> state{takesMouse(), takesKeys()};
    // An unchanged state returns early, so frequent calls neither reset the attempt count nor
    // disturb a retry in progress.
    if (inputState_ == state) return;
    inputState_ = state;
    // An empty input region lets clicks fall through to the windows below, although the overlay
    // stays visible.
    X11Overlay::setInputRegion(this, state.first ? QRegion(rect()) : QRegion());
    grabAttempts_ = 0;
    applyGrabs();
}

// Brings the held grabs in line with what the mode wants, taking or releasing each as needed.
// Called on a change of input and then by the timer, so it must cope with one grab held and the
// other missing.
void QtSelectionOverlay::applyGrabs() {
    const bool wantKeyboard = takesKeys();
    // With a compositor the window has no holes and its input region is enough; without one,
    // presses over the holes need the grab.
    const bool wantPointer = !compositor_ && takesMouse();
    if (wantKeyboard && !keyboardGrabbed_) {
        keyboardGrabbed_ = X11Overlay::grabKeyboard(this);
        // The grab leaves keys with a window of ours that has the focus (the home window the
        // capture began from): the overlay takes the focus too, so its keys reach it.
        if (keyboardGrabbed_) X11Overlay::takeInputFocus(this);
    }
    if (!wantKeyboard && keyboardGrabbed_) X11Overlay::ungrabKeyboard(), keyboardGrabbed_ = false;
    if (wantPointer && !pointerGrabbed_) pointerGrabbed_ = X11Overlay::grabPointer(this);
    if (!wantPointer && pointerGrabbed_) X11Overlay::ungrabPointer(), pointerGrabbed_ = false;
    // A grab fails until the window is viewable (shortly after show()) or while another client
    // holds one (the key that started the capture): try again for a second.
    const bool missing = (wantKeyboard && !keyboardGrabbed_) || (wantPointer && !pointerGrabbed_);
    // The count is tested last, so it rises only when a grab is really missing on X11. After 50
    // counted tries the timer stops, and the overlay goes on without the grab until updateInput()
    // starts afresh.
    if (missing && QGuiApplication::platformName() == QLatin1String("xcb") && grabAttempts_++ < 50) {
        if (!grabRetry_.isActive()) grabRetry_.start();
    } else {
        grabRetry_.stop();
    }
}

// Installed on the application only while drawing. It diverts mouse and key events meant for other
// windows of this application to the overlay, and returns true to keep them from their first
// receiver.
bool QtSelectionOverlay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (!key && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    // Qt delivers an event to the native window object before the widget. The cast skips that
    // first delivery, so key monitors still see a key and the event is diverted just once.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !drawsOverOwnWindows_) return false;
    // Our windows that stay on top on purpose (the panels, dialogs) and popups keep their input.
    QWidget* window = widget->window();
    // The `this` case also ends the recursion: the events sent below pass through this filter
    // again and must then go through to the overlay.
    if (window == this || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip ||
        (window->windowFlags() & Qt::WindowStaysOnTopHint))
        return false;
    if (key) {
        // The keyboard grab, likewise, leaves keys with a window of ours that has the focus: the
        // drawing keys and the capture shortcut belong here (or to the open text field).
        QWidget* target = focusWidget() && isAncestorOf(focusWidget()) ? focusWidget() : this;
        // The target gets a copy, because the original stays the property of whoever sent it.
        std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(target, copy.get());
        return true;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF global = mouse->globalPosition();
    // The event's local position belongs to the other window, so it is worked out again from the
    // global one.
    const QPointF local = mapFromGlobal(global);
    // The second press of a double-click is sent as a plain press, so two quick strokes both start
    // in mousePressEvent().
    QMouseEvent forwarded(type == QEvent::MouseButtonDblClick ? QEvent::MouseButtonPress : type, local, local,
                          global, mouse->button(), mouse->buttons(), mouse->modifiers());
    QCoreApplication::sendEvent(this, &forwarded);
    return true;
}

void QtSelectionOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Source mode replaces the window's pixels with their alpha. Blending would leave old content
    // showing wherever the frame is transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Guards against a resize since the last render(), when the frame would not cover the window.
    if (frame_.size() != size()) render();
    painter.drawImage(event->rect(), frame_, event->rect());
}

// Paints the current mode into `frame_`. A null `area` means the whole frame; otherwise just that
// part is cleared and painted under a clip, which refresh() asks for in recording mode only.
void QtSelectionOverlay::render(const QRect& area) {
    QPainter painter;
    if (frame_.size() != size() || area.isNull()) {
        if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        frame_.fill(Qt::transparent);
        painter.begin(&frame_);
    } else {
        painter.begin(&frame_);
        painter.setClipRect(area);
        // Filling with transparent has an effect only in Source mode; in the normal mode it would
        // leave the old stroke in place.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<Rect>& selection = model_.currentRect();
    if (model_.isRecordingMode()) {
        if (selection) paintRecording(painter, *selection);
        // The painter must be finished before the dither writes to the image's memory directly.
        painter.end();
        if (!compositor_)
            showTranslucencyAsDither(frame_, area.isNull() ? frame_.rect() : area & frame_.rect());
        return;
    }
    if (model_.isReadyMode()) {
        if (!selection) return;
        paintDimming(painter);
        paintSelection(painter, *selection, true);
        return;
    }
    paintDimming(painter);
    if (!selection) {
        const QFont font = systemFont(16, QFont::Medium);
        const QString help = qs(Localizer::text(
            "selection.helpText",
            "Drag to select a region  \u00B7  Space for keyboard mode  \u00B7  ESC to cancel"));
        const Size size = textSize(font, help);
        // Text is laid out in view points like the selection, then mirrored into local space as a
        // rectangle, so the letters stay upright.
        const Point origin = OverlayGeometry::centredTextOrigin(model_.bounds(), size);
        const Rect local = coordinates_.viewToLocal(Rect{origin.x, origin.y, size.width, size.height});
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
        painter.drawText(QRectF(local.x, local.y, local.width, local.height), Qt::AlignLeft | Qt::AlignTop,
                         help);
        if (refusalShown_) paintRefusal(painter, Rect{origin.x, origin.y, size.width, size.height});
        return;
    }
    paintSelection(painter, *selection, false);
}

QString QtSelectionOverlay::tooSmallText() {
    return qs(Localizer::text("selection.tooSmall", "Selection too small (minimum 20\u00D720). Try again."));
}

// The refusal on a dark plate, centred one line above the help (`help`, in view points).
void QtSelectionOverlay::paintRefusal(QPainter& painter, const Rect& help) {
    const QFont font = systemFont(16, QFont::Bold);
    const QString text = tooSmallText();
    const Size size = textSize(font, text);
    // View points grow upwards, so a larger y is higher on the screen. With help from y 500 to 520
    // and a line height of 20, the refusal spans 540 to 560 and leaves one free line between them.
    paintPlate(painter, font, text,
               Rect{help.midX() - size.width / 2, help.maxY() + size.height, size.width, size.height}, 0.75f,
               6);
}

// `text` in white at `at` (view points) on a dark rounded plate of `alpha`.
void QtSelectionOverlay::paintPlate(QPainter& painter, const QFont& font, const QString& text, const Rect& at,
                                    float alpha, double radius) {
    // The plate is the text's rectangle enlarged in view space; both are converted separately so
    // that the padding stays even.
    const Rect plate = coordinates_.viewToLocal(OverlayGeometry::sizeLabelBackground(at.origin(), at.size()));
    const Rect local = coordinates_.viewToLocal(at);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, alpha));
    painter.drawRoundedRect(QRectF(plate.x, plate.y, plate.width, plate.height), radius, radius);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(local.x, local.y, local.width, local.height), Qt::AlignLeft | Qt::AlignTop, text);
}

// Darkens the whole window. Callers clear the selection afterwards, so this has to come first.
void QtSelectionOverlay::paintDimming(QPainter& painter) {
    const QColor dim =
        QColor::fromRgbF(0, 0, 0, static_cast<float>(OverlayGeometry::dimmingAlpha(increaseContrast_)));
    if (!compositor_ && !snapshot_.isNull()) {
        // No translucency without a compositor: the dimming lies over the screen as it was shown.
        painter.drawImage(rect(), snapshot_);
    }
    painter.fillRect(rect(), dim);
}

void QtSelectionOverlay::paintSelection(QPainter& painter, const Rect& selection, bool handles) {
    const Rect local = coordinates_.viewToLocal(selection);
    const QRectF r(local.x, local.y, local.width, local.height);
    painter.save();
    // Clears the dimming to full transparency. With a compositor the live screen shows through;
    // without one, the window's shape has a hole at the same place.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(r, Qt::transparent);
    painter.restore();
    painter.setPen(QPen(Qt::white, OverlayGeometry::outlineWidth(increaseContrast_)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    if (handles) {
        // The handles are painted after the outline so that they cover it, each with a shadow one
        // pixel lower.
        for (const Point& handle : OverlayGeometry::handlePoints(selection)) {
            const Rect square = coordinates_.viewToLocal(OverlayGeometry::handleSquare(handle));
            const QRectF q(square.x, square.y, square.width, square.height);
            painter.fillRect(q.translated(0, 1), QColor::fromRgbF(0, 0, 0, 0.4f));
            painter.fillRect(q, Qt::white);
            painter.setPen(QPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1), 1));
            painter.drawRect(q);
        }
    }
    paintSizeLabel(painter, selection);
}

// Paints the frame of a running recording: annotations inside the region, then the dashed border
// and the size label over them.
void QtSelectionOverlay::paintRecording(QPainter& painter, const Rect& selection) {
    const Rect local = coordinates_.viewToLocal(selection);
    const QRectF r(local.x, local.y, local.width, local.height);
    // Dimming a snapshot would freeze the desktop: without a compositor the recording overlay
    // shows only its border, label and annotations.
    if (compositor_) {
        paintDimming(painter);
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(r, Qt::transparent);
        painter.restore();
    }
    painter.save();
    // Intersecting keeps the clip that render() sets for a partial repaint; replacing it would
    // blend strokes twice outside the cleared area.
    painter.setClipRect(r, Qt::IntersectClip);
    paintAnnotations(painter);
    painter.restore();
    QPen border(model_.isAnnotationMode() ? systemPurple() : systemBlue(),
                OverlayGeometry::outlineWidth(increaseContrast_));
    const double width = border.widthF();
    // Qt counts dash lengths in pen widths, so they are divided by the width: a dash of 6 pixels
    // with a pen 2 wide is given as 3. Flat caps keep the gaps from being narrowed.
    border.setDashPattern({OverlayGeometry::kBorderDashOn / width, OverlayGeometry::kBorderDashOff / width});
    border.setCapStyle(Qt::FlatCap);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    paintSizeLabel(painter, selection);
}

void QtSelectionOverlay::paintSizeLabel(QPainter& painter, const Rect& selection) {
    const QFont font = systemFont(12, QFont::Medium);
    const QString text = qs(OverlayGeometry::sizeLabelText(selection));
    const Size size = textSize(font, text);
    const Point origin = OverlayGeometry::sizeLabelOrigin(selection, size);
    paintPlate(painter, font, text, Rect{origin.x, origin.y, size.width, size.height}, 0.55f, 4);
}

// Draws the stored annotations in order, so later ones lie on top, and the stroke in progress
// last. Positions are stored normalised and go through view points to local pixels. Without a
// handler nothing is drawn, not even what the store holds.
void QtSelectionOverlay::paintAnnotations(QPainter& painter) {
    if (!handler_) return;
    auto toLocal = [this](Point normalised) {
        Point p = coordinates_.viewToLocal(annotationInput_.denormalize(normalised));
        return QPointF(p.x, p.y);
    };
    auto draw = [&](AnnotationTool tool, const AnnotationStyle& style, Point start, Point end,
                    const std::optional<std::string>& text) {
        const QColor color = annotationColor(style.color);
        const QPointF a = toLocal(start), b = toLocal(end);
        switch (tool) {
        case AnnotationTool::arrow: {
            painter.setPen(QPen(color, style.lineWidth, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(a, b);
            // The head is computed in view space; mirrored into local space it keeps its shape.
            auto head = AnnotationInput::arrowHead(annotationInput_.denormalize(start),
                                                   annotationInput_.denormalize(end), style.lineWidth);
            if (head) {
                QPolygonF polygon;
                for (const Point& p : *head) {
                    Point l = coordinates_.viewToLocal(p);
                    polygon << QPointF(l.x, l.y);
                }
                // The head is filled without an outline, which would make it larger than the
                // computed shape.
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawPolygon(polygon);
                painter.setBrush(Qt::NoBrush);
            }
            break;
        }
        case AnnotationTool::rectangle:
            painter.setPen(QPen(color, style.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            // Normalised so that a drag in any direction gives a proper rectangle; the highlight
            // below needs the same.
            painter.drawRect(QRectF(a, b).normalized());
            break;
        case AnnotationTool::highlight:
            painter.fillRect(QRectF(a, b).normalized(), annotationColor(style.color, 0.3));
            break;
        case AnnotationTool::text: {
            // An annotation without text gets no plate either, which would otherwise show as a
            // small dark spot.
            if (!text || text->empty()) break;
            const QFont font = systemFont(16, QFont::Bold);
            const QString label = qs(*text);
            const Size size = textSize(font, label);
            const Point at = annotationInput_.denormalize(start);
            const Rect bg = coordinates_.viewToLocal(AnnotationInput::textBackground(at, size));
            const Rect tr = coordinates_.viewToLocal(Rect{at.x, at.y, size.width, size.height});
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
            painter.drawRoundedRect(QRectF(bg.x, bg.y, bg.width, bg.height), 3, 3);
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(QRectF(tr.x, tr.y, tr.width, tr.height), Qt::AlignLeft | Qt::AlignTop, label);
            break;
        }
        }
    };
    if (store_)
        for (const Annotation& annotation : store_->annotations())
            draw(annotation.tool, annotation.style, annotation.startPoint, annotation.endPoint,
                 annotation.text);
    // Text being typed is left out because the text field already shows it.
    if (handler_->inProgress && handler_->inProgress->tool != AnnotationTool::text)
        draw(handler_->inProgress->tool, handler_->inProgress->style, handler_->inProgress->startPoint,
             handler_->inProgress->currentPoint, std::nullopt);
}

void QtSelectionOverlay::openTextField(Rect frame, AnnotationColor color) {
    // At most one field exists at a time; text not confirmed in the previous one is discarded with
    // it.
    closeTextField();
    const Rect local = coordinates_.viewToLocal(frame);
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("annotation.textField"));
    field->setGeometry(QRect(static_cast<int>(local.x), static_cast<int>(local.y),
                             static_cast<int>(local.width), static_cast<int>(local.height)));
    field->setFont(systemFont(14, QFont::Bold));
    field->setPlaceholderText(qs(Localizer::text("annotation.textPlaceholder", "Type text, press Enter")));
    const QColor text = annotationColor(color);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: rgba(0,0,0,153); border: 1px solid gray; }")
            .arg(text.name()));
    connect(field, &QLineEdit::returnPressed, this,
            [this, field] { annotationInput_.confirmText(field->text().toStdString()); });
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    // Set before refresh(), which needs the field's geometry for the shape key and, without a
    // compositor, for the window's shape.
    textField_ = field;
    refresh();
}

void QtSelectionOverlay::closeTextField() {
    if (!textField_) return;
    textField_->hide();
    // The field may be in the middle of its own returnPressed signal, so it is hidden now and
    // deleted by the event loop.
    textField_->deleteLater();
    textField_ = nullptr;
    // Gives the keys back to the overlay, so that the drawing keys work again after typing.
    setFocus(Qt::OtherFocusReason);
}

} // namespace movlark
