/*
 * Builds one frameless viewer window, with the player filling it and the overlay and window
 * buttons as the player's children. What the user does on the overlay goes through its callbacks
 * to the player; the player reports frame, play state, speed and zoom back through the delegate
 * methods, which update the overlay and, for actual size, the window too. The order in the
 * constructor matters: the image is moved into the player, so later steps read it from there.
 * Closing runs from the window's close event into windowWillClose, which stops playback and tells
 * the owner once.
 */
#include "Viewer/ui/GIFViewerWindowController.hpp"

#include "Settings/SettingsManager.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/ui/PresentedWindows.hpp"
#include "Viewer/ViewerCascade.hpp"
#include "Viewer/ViewerSizing.hpp"
#include "Viewer/ui/AspectHint.hpp"

#include <QCloseEvent>
#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QToolButton>

namespace movlark {

// The top-level window: tells its controller when it closes and sets the aspect hint as it
// shows. Qt rewrites the size hints when the program itself resizes the window, so the
// controller sets the hint again after each of its own resizes; the user's resizes leave the
// hints alone, and setting them costs an X round trip each time.
class ViewerWindow : public QWidget {
public:
    ViewerWindow(GIFViewerWindowController& controller, int64_t w, int64_t h)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), controller_(controller), w_(w), h_(h) {}

    void applyAspectHint() { AspectHint::apply(this, static_cast<int>(w_), static_cast<int>(h_)); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Runs while the window is still whole. Accepting the event merely hides it, as
        // WA_DeleteOnClose is off; the controller's unique_ptr deletes it later.
        controller_.windowWillClose();
        event->accept();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        applyAspectHint();
    }

private:
    GIFViewerWindowController& controller_;
    int64_t w_, h_;
};

namespace {

QScreen* mainScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    return screen;
}

// A window button as the desktop's style draws a title bar's: its own symbol, no colour of ours.
// A faint plate behind it keeps it readable over any picture.
QToolButton* windowButton(QWidget* parent, const char* name, QStyle::StandardPixmap symbol,
                          const QString& label) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(symbol, nullptr, button));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setAccessibleName(label);
    button->setToolTip(label);
    // A click on a button must not take the keyboard focus from the player.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

GIFViewerWindowController::GIFViewerWindowController(GIFFile gif, const std::string& filename,
                                                     std::function<void(GIFViewerWindowController*)> onClosed,
                                                     const std::vector<Rect>& openViewers)
    : pixelWidth_(gif.pixelWidth), pixelHeight_(gif.pixelHeight), filename_(filename),
      onClosed_(std::move(onClosed)) {
    const bool animated = gif.isAnimated();
    QScreen* screen = mainScreen();
    // Without any screen the window takes the image's own size, within the minimums.
    Size visible = screen ? Size{double(screen->availableGeometry().width()),
                                 double(screen->availableGeometry().height())}
                          : Size{1e9, 1e9};
    Size content = ViewerSizing::viewerContentSize(double(pixelWidth_), double(pixelHeight_), visible);

    window_ = std::make_unique<ViewerWindow>(*this, pixelWidth_, pixelHeight_);
    window_->setObjectName("viewerWindow");
    window_->setWindowTitle(QString::fromStdString(filename));
    window_->setAccessibleName(QString::fromStdString(
        Localizer::text("viewer.accessibility.window", "GIF Viewer") + " \u2014 " + filename));
    // Set before the resize, which Qt clamps to it: content of 120 by 90 gives a window of 200 by
    // 150. The cascade below therefore takes the window's size, not the content's.
    window_->setMinimumSize(200, 150);
    window_->resize(qRound(content.width), qRound(content.height));
    // The unique_ptr owns the window; Qt deleting it on close as well would free it twice.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window_->setPalette(palette);

    auto* layout = new QHBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    player_ = new GIFPlayerView(std::move(gif), window_.get());
    player_->setObjectName("viewer.player");
    layout->addWidget(player_);

    // The image has been moved away by now, so the overlay reads the one the player holds. As the
    // player's child it is deleted with it.
    overlay_ = new GIFControlsOverlay(player_->gif(), filename, player_);
    player_->setControlsOverlay(overlay_);
    player_->setPlayerDelegate(this);
    // The overlay stays on the player's bottom edge, as wide as the player; the window buttons
    // (made below) in its top-right corner.
    struct Follow : QObject {
        GIFControlsOverlay* overlay;
        // Null until the buttons are made below; a resize before that skips them.
        QPointer<QWidget> buttons;
        explicit Follow(GIFControlsOverlay* o) : QObject(o), overlay(o) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                auto* w = static_cast<QWidget*>(watched);
                overlay->setGeometry(0, w->height() - GIFControlsOverlay::kHeight, w->width(),
                                     GIFControlsOverlay::kHeight);
                // Keeps 6 pixels from the right edge: a player 400 wide with buttons 90 wide puts
                // them at x 304.
                if (buttons) buttons->move(w->width() - buttons->width() - 6, 6);
            }
            return false;
        }
    };
    // The overlay owns the filter, being its parent, so both go together.
    auto* follow = new Follow(overlay_);
    player_->installEventFilter(follow);
    // A first placement from the planned size, as the layout has not sized the player yet; its
    // resize events take over from there.
    overlay_->setGeometry(0, int(content.height) - GIFControlsOverlay::kHeight, int(content.width),
                          GIFControlsOverlay::kHeight);

    overlay_->onPlayPause = [this] { player_->togglePlayPause(); };
    overlay_->onCycleSpeed = [this] { player_->cycleSpeed(); };
    overlay_->onSeek = [this](int64_t index) { player_->seekToFrame(index); };
    overlay_->onToggleZoom = [this] {
        // Asks for the mode not in use; the window's part of the change is in playerDidChangeZoom.
        player_->setZoomMode(player_->zoomMode() == ZoomMode::fit ? ZoomMode::actual : ZoomMode::fit);
    };

    // The window's buttons over the picture's top-right corner, where this desktop's title bars
    // keep them, in its order (minimise, maximise, close) and drawn by its style.
    windowButtons_ = new QWidget(player_);
    windowButtons_->setObjectName("viewer.windowButtons");
    windowButtons_->setAutoFillBackground(true);
    // The desktop's own window colours, not the black of the viewer's background.
    QPalette plate = QGuiApplication::palette();
    QColor plateColour = plate.color(QPalette::Window);
    plateColour.setAlpha(210);
    plate.setColor(QPalette::Window, plateColour);
    windowButtons_->setPalette(plate);
    auto* buttons = new QHBoxLayout(windowButtons_);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(2);
    auto* minimise =
        windowButton(windowButtons_, "viewer.button.minimize", QStyle::SP_TitleBarMinButton,
                     QString::fromStdString(Localizer::text("viewer.button.minimize", "Minimize")));
    auto* zoom = windowButton(windowButtons_, "viewer.button.zoom", QStyle::SP_TitleBarMaxButton,
                              QString::fromStdString(Localizer::text("viewer.button.maximize", "Maximize")));
    auto* close = windowButton(windowButtons_, "viewer.button.close", QStyle::SP_TitleBarCloseButton,
                               QString::fromStdString(Localizer::text("viewer.button.close", "Close")));
    buttons->addWidget(minimise);
    buttons->addWidget(zoom);
    buttons->addWidget(close);
    // The width must be settled before the move below, which counts back from the right edge.
    windowButtons_->adjustSize();
    follow->buttons = windowButtons_;
    windowButtons_->move(int(content.width) - windowButtons_->width() - 6, 6);
    QWidget* w = window_.get();
    // Passing the window as context ends the connection with it, so the captured pointer is not
    // used after its deletion.
    QObject::connect(close, &QToolButton::clicked, w, [w] { w->close(); });
    QObject::connect(minimise, &QToolButton::clicked, w, [w] { w->showMinimized(); });
    QObject::connect(zoom, &QToolButton::clicked, w,
                     [w] { w->isMaximized() ? w->showNormal() : w->showMaximized(); });
    auto* buttonOpacity = new QGraphicsOpacityEffect(windowButtons_);
    // Starts transparent to agree with buttonsShown_ being false; the first pointer entry fades it
    // in.
    buttonOpacity->setOpacity(0);
    windowButtons_->setGraphicsEffect(buttonOpacity);
    buttonFade_ = OpacityFade(buttonOpacity);

    if (screen) {
        const QRect available = screen->availableGeometry();
        const Point corner =
            ViewerCascade::topLeft(Size{double(window_->width()), double(window_->height())},
                                   Rect{double(available.x()), double(available.y()),
                                        double(available.width()), double(available.height())},
                                   openViewers);
        window_->move(qRound(corner.x), qRound(corner.y));
    }
    PresentedWindows::bringToFront(window_.get());
    player_->setFocus();

    if (animated) {
        player_->startPlayback();
    } else {
        overlay_->hidePlaybackControls();
    }
}

GIFViewerWindowController::~GIFViewerWindowController() {
    // The player outlives this body, since window_ is destroyed after it with its children.
    // Clearing the delegate keeps the player from calling into a controller that is half
    // destroyed.
    if (player_) player_->setPlayerDelegate(nullptr);
}

QWidget* GIFViewerWindowController::window() const {
    return window_.get();
}

void GIFViewerWindowController::playerDidChangeFrame(std::size_t index, std::size_t) {
    overlay_->scrubBar()->showFrame(static_cast<int64_t>(index));
}

void GIFViewerWindowController::playerDidChangePlayState(bool isPlaying) {
    overlay_->updatePlayPauseState(isPlaying);
}

void GIFViewerWindowController::playerDidChangeSpeed(PlaybackSpeed speed) {
    overlay_->updateSpeed(speed);
}

void GIFViewerWindowController::playerDidChangeZoom(ZoomMode mode) {
    overlay_->updateZoomState(mode);
    // Going back to fit leaves the window at its present size.
    if (mode != ZoomMode::actual) return;
    // The window may have been dragged to another screen than the primary one, so its own is asked
    // first.
    QScreen* screen = window_->screen() ? window_->screen() : mainScreen();
    std::optional<Size> visible;
    if (screen)
        visible =
            Size{double(screen->availableGeometry().width()), double(screen->availableGeometry().height())};
    auto size = ViewerSizing::actualSizeContent(double(pixelWidth_), double(pixelHeight_), visible);
    if (!size) return;
    window_->resize(qRound(size->width), qRound(size->height));
    window_->applyAspectHint();
    if (screen) {
        QRect available = screen->availableGeometry();
        // Centres by the size the window really took after the resize. On a 1920 by 1040 area at
        // the origin the centre is (959, 519), so an 800 by 600 window goes to (559, 219).
        window_->move(available.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

void GIFViewerWindowController::playerDidRequestClose() {
    // Goes through the close event, so a close asked for by the player takes the same path as the
    // close button.
    window_->close();
}

void GIFViewerWindowController::playerMouseEntered() {
    if (buttonsShown_) return;
    buttonsShown_ = true;
    windowButtons_->raise();
    buttonFade_.fadeTo(1, 200);
}

void GIFViewerWindowController::playerMouseExited() {
    if (!buttonsShown_) return;
    buttonsShown_ = false;
    buttonFade_.fadeTo(0, 300);
}

void GIFViewerWindowController::windowWillClose() {
    // A window can get more than one close event; the owner must hear of the first alone, as it
    // removes the controller then.
    if (closed_) return;
    closed_ = true;
    player_->stopPlayback();
    // The manager's callback moves this controller to its closing list and deletes it on a later
    // turn, because the call returns here and then into the window's closeEvent.
    if (onClosed_) onClosed_(this);
}

} // namespace movlark
