/*
 * Builds the child controls of the strip, places them by hand on each resize and fades the whole
 * widget in and out. Presses leave through the std::function callbacks, and an unset callback is
 * skipped; the visible state changes only when the owner calls an update method, so a press alone
 * never alters a label or icon. Showing and hiding share shown_, which is set before a fade begins
 * and read again when a fade-out ends. Positions are counted up from the bottom of a widget
 * kHeight tall, so the owner has to give it that height.
 */
#include "Viewer/ui/GIFControlsOverlay.hpp"

#include "Shell/Localizer.hpp"
#include "Viewer/ScrubBarModel.hpp"
#include "Shell/ui/QtText.hpp"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace movlark {

namespace {

QFont labelFont(QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    font.setWeight(weight);
    return font;
}

QToolButton* makeButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Clicking a button must not take keyboard focus from the player, whose key handler deals with
    // Space and the arrows.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet("QToolButton { color: white; border: none; background: transparent; font-size: 14px; }");
    return button;
}

// The overlay's layout is given with the origin at the bottom left; Qt's children are placed
// from the top left.
QRect fromBottom(double x, double y, double w, double h) {
    // Flips y against the fixed kHeight, not the current height: a 20-high button at y 48 gets top
    // 68 - 48 - 20 = 0.
    return QRect(qRound(x), qRound(GIFControlsOverlay::kHeight - y - h), qRound(w), qRound(h));
}

} // namespace

GIFControlsOverlay::GIFControlsOverlay(const GIFFile& gif, const std::string& filename, QWidget* parent)
    : QWidget(parent), filename_(filename) {
    setObjectName("viewer.controls");
    playPauseButton_ = makeButton(this);
    speedLabel_ = new QLabel(QString::fromUtf8(movlark::speedLabel(PlaybackSpeed::normal).data()), this);
    zoomButton_ = makeButton(this);
    scrubBar_ = new GIFScrubBar(static_cast<int64_t>(gif.frameCount()), this);
    infoLabel_ = new QLabel(this);
    metaLabel_ = new QLabel(this);

    playPauseButton_->setObjectName("viewer.accessibility.playPause");
    playPauseButton_->setAccessibleName(text("viewer.accessibility.playPause", "Play/Pause"));
    speedLabel_->setObjectName("viewer.speed");
    speedLabel_->setFont(labelFont(QFont::Medium));
    speedLabel_->setStyleSheet("color: rgba(255, 255, 255, 230);");
    speedLabel_->setAlignment(Qt::AlignCenter);
    speedLabel_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its presses are caught in eventFilter.
    speedLabel_->installEventFilter(this);
    infoLabel_->setObjectName("viewer.filename");
    infoLabel_->setFont(labelFont(QFont::Medium));
    infoLabel_->setStyleSheet("color: white;");
    metaLabel_->setObjectName("viewer.metadata");
    metaLabel_->setFont(labelFont(QFont::Normal));
    metaLabel_->setStyleSheet("color: rgba(255, 255, 255, 217);");
    metaLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    metaText_ = QString::fromStdString(ViewerText::metadataLine(
        gif.pixelWidth, gif.pixelHeight, static_cast<int64_t>(gif.frameCount()), gif.fileSize));
    metaLabel_->setText(metaText_);

    // The callback is looked up at each press, so the owner can assign it after construction.
    connect(playPauseButton_, &QToolButton::clicked, this, [this] {
        if (onPlayPause) onPlayPause();
    });
    connect(zoomButton_, &QToolButton::clicked, this, [this] {
        if (onToggleZoom) onToggleZoom();
    });
    scrubBar_->onSeek = [this](int64_t index) {
        if (onSeek) onSeek(index);
    };
    updatePlayPauseState(true);
    updateZoomState(ZoomMode::fit);

    opacity_ = new QGraphicsOpacityEffect(this);
    // The fade can only be bound here, once the effect exists; until then it holds a null pointer.
    // Starting at opacity 0 and hidden agrees with shown_ being false, so the first showControls
    // fades in from nothing.
    fade_ = OpacityFade(opacity_);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void GIFControlsOverlay::updatePlayPauseState(bool isPlaying) {
    playPauseButton_->setText(isPlaying ? QString::fromUtf8("\u2016") : QString::fromUtf8("\u25B6"));
    playPauseButton_->setAccessibleDescription(isPlaying ? "Pause" : "Play");
}

void GIFControlsOverlay::updateZoomState(ZoomMode mode) {
    // The button names what a press switches to.
    const bool fit = mode == ZoomMode::fit;
    const char* key = fit ? "viewer.accessibility.zoomActual" : "viewer.accessibility.zoomFit";
    const QString label = fit ? text(key, "View at actual size") : text(key, "Fit to window");
    // The object name follows the state too, so a lookup by name finds this button only under the
    // key of the current mode.
    zoomButton_->setObjectName(key);
    zoomButton_->setText(fit ? QString::fromUtf8("\u2922") : QString::fromUtf8("\u2921"));
    zoomButton_->setAccessibleName(label);
    zoomButton_->setToolTip(label);
}

void GIFControlsOverlay::updateSpeed(PlaybackSpeed speed) {
    const std::string_view label = movlark::speedLabel(speed);
    speedLabel_->setText(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
}

// An explicitly hidden child stays hidden when its parent is shown, so later calls to showControls
// don't bring these back. The zoom button and both text labels stay.
void GIFControlsOverlay::hidePlaybackControls() {
    playPauseButton_->hide();
    speedLabel_->hide();
    scrubBar_->hide();
}

void GIFControlsOverlay::resizeEvent(QResizeEvent*) {
    const double w = width();
    playPauseButton_->setGeometry(fromBottom(10, 48, 20, 20));
    scrubBar_->setGeometry(fromBottom(38, 50, w - 124, 16));
    zoomButton_->setGeometry(fromBottom(w - 70, 48, 20, 20));
    speedLabel_->setGeometry(fromBottom(w - 46, 48, 36, 16));
    // The details line keeps its whole width where the strip allows it (a narrow window brings it
    // nearer the edge before anything is cut); the file name (elided, and in the title bar as
    // well) has what is left.
    const int needed = metaLabel_->fontMetrics().horizontalAdvance(metaText_) + 2;
    // At width 300 a line needing 290 exceeds 280, so the margin drops to 4 and all 290 fit within
    // 292.
    const int margin = needed <= width() - 20 ? 10 : 4;
    const int metaWidth = std::min(needed, std::max(0, width() - 2 * margin));
    // Starting at 10 and giving up 22 leaves a 12-point gap before the details. In the narrow case
    // above the width would be -16, so it is held at 0.
    const QRect info = fromBottom(10, 6, std::max(0.0, w - margin - metaWidth - 22), 16);
    infoLabel_->setGeometry(info);
    infoLabel_->setText(infoLabel_->fontMetrics().elidedText(QString::fromStdString(filename_), Qt::ElideMiddle,
                                                             info.width()));
    metaLabel_->setGeometry(fromBottom(w - margin - metaWidth, 6, metaWidth, 16));
    metaLabel_->setText(metaLabel_->fontMetrics().elidedText(metaText_, Qt::ElideRight, metaWidth));
}

void GIFControlsOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, kHeight - kStripHeight, width(), kStripHeight), QColor(30, 30, 30, 190));
}

// Accepting the press keeps it from reaching the parent widget; a GIFPlayerView there would start
// moving or resizing the window.
void GIFControlsOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

bool GIFControlsOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == speedLabel_ && event->type() == QEvent::MouseButtonPress) {
        if (onCycleSpeed) onCycleSpeed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GIFControlsOverlay::fadeTo(double opacity, int milliseconds) {
    std::function<void()> finished;
    if (opacity == 0) {
        // A widget at opacity 0 still receives the mouse, so it is really hidden once the fade-out
        // ends.
        finished = [this] {
            // Shown again meanwhile: stay.
            if (!shown_) hide();
        };
    }
    fade_.fadeTo(opacity, milliseconds, std::move(finished));
}

void GIFControlsOverlay::showControls() {
    // The player calls this on every mouse move; returning early keeps the fade from restarting
    // each time.
    if (shown_) return;
    shown_ = true;
    show();
    raise();
    fadeTo(1, 200);
}

void GIFControlsOverlay::hideControls() {
    if (!shown_) return;
    // Cleared before the fade starts, because the finishing callback hides the widget only if it
    // finds shown_ false.
    shown_ = false;
    fadeTo(0, 300);
}

} // namespace movlark
