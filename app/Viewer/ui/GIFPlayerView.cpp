#include "Viewer/ui/GIFPlayerView.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Platform/Log.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QWindow>

#include <chrono>
#include <exception>
#include <string>

namespace movlark {

namespace {

std::vector<double> delaysOf(const GIFFile& gif) {
    std::vector<double> delays;
    delays.reserve(gif.frames.size());
    for (std::size_t i = 0; i < gif.frames.size(); ++i) delays.push_back(gif.frames.delay(i));
    return delays;
}

// Frames are read on a queue of their own, so a long edit or decode on the application's
// background queue never holds playback up. Its jobs hold only the frame list and a weak handle
// on their player. The executor the results go back through is made first, so it outlives the
// queue at exit.
WorkQueue& frameReader() {
    static QtMainExecutor& main = QtMainExecutor::shared();
    (void)main;
    static WorkQueue queue(2, "frame reader");
    return queue;
}

// How many frames ahead of the one shown are hinted to the list.
constexpr std::size_t kReadAhead = 3;

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Edges within this many points of the border resize the window instead of moving it.
constexpr int kResizeMargin = 6;

} // namespace

GIFPlayerView::GIFPlayerView(GIFFile gif, QWidget* parent)
    : QWidget(parent), gif_(std::move(gif)), self_(std::make_shared<GIFPlayerView*>(this)), clock_(delaysOf(gif_)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &GIFPlayerView::tick);
}

GIFPlayerView::~GIFPlayerView() {
    *self_ = nullptr;
    timer_.stop();
}

void GIFPlayerView::startPlayback() {
    if (clock_.start() && !timer_.isActive()) timer_.start();
}

void GIFPlayerView::stopPlayback() {
    clock_.stop();
    timer_.stop();
}

void GIFPlayerView::togglePlayPause() {
    clock_.togglePlayPause();
    // The timer follows the clock: a still, or a clock that would not start, leaves it off.
    if (clock_.isPlaying() && clock_.isRunning()) {
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
    if (delegate_) delegate_->playerDidChangePlayState(clock_.isPlaying());
}

void GIFPlayerView::frameChanged(std::optional<std::size_t> index) {
    if (!index) return;
    const std::size_t count = gif_.frames.size();
    for (std::size_t ahead = 1; ahead <= kReadAhead && ahead < count; ++ahead)
        gif_.frames.prefetch((*index + ahead) % count);
    update();
    if (delegate_) delegate_->playerDidChangeFrame(*index, gif_.frameCount());
}

void GIFPlayerView::stepForward() {
    auto index = clock_.stepForward();
    if (!clock_.isRunning()) timer_.stop();
    frameChanged(index);
}

void GIFPlayerView::stepBackward() {
    auto index = clock_.stepBackward();
    if (!clock_.isRunning()) timer_.stop();
    frameChanged(index);
}

void GIFPlayerView::seekToFrame(long long index) { frameChanged(clock_.seek(index)); }

void GIFPlayerView::cycleSpeed() {
    clock_.cycleSpeed();
    speedChanged(true);
}

void GIFPlayerView::speedChanged(bool changed) {
    if (changed && delegate_) delegate_->playerDidChangeSpeed(clock_.speed());
}

void GIFPlayerView::setZoomMode(ZoomMode mode) {
    if (mode == zoomMode_) return;
    zoomMode_ = mode;
    update();
    if (delegate_) delegate_->playerDidChangeZoom(mode);
}

void GIFPlayerView::tick() { frameChanged(clock_.tick(monotonicSeconds())); }

void GIFPlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (gif_.frames.empty()) return;
    const Image& image = pictureFor(clock_.currentFrameIndex());
    if (!image) return;
    // The frame's own pixels, shared: shown_ keeps the Image alive for as long as this paints.
    const QImage picture(image.bytes(), image.width(), image.height(), image.bytesPerRow(),
                         QImage::Format_ARGB32_Premultiplied);
    QSizeF size(image.width(), image.height());
    if (zoomMode_ == ZoomMode::fit) {
        size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, picture);
}

const Image& GIFPlayerView::pictureFor(std::size_t index) {
    if (shownIndex_ == index) return shown_;
    if (Image cached = gif_.frames.cachedImage(index)) {
        shown_ = std::move(cached);
        shownIndex_ = index;
        return shown_;
    }
    if (unreadable_ != index) requestFrame(index);
    return shown_;
}

void GIFPlayerView::requestFrame(std::size_t index) {
    if (reading_) return; // frameArrived asks for the frame current by then
    reading_ = index;
    unreadable_.reset();
    std::weak_ptr<GIFPlayerView*> weak = self_;
    frameReader().post([weak, frames = gif_.frames, index] {
        Image picture;
        try {
            picture = frames.image(index);
        } catch (const std::exception& error) {
            log::error("Movlark: Failed to read frame " + std::to_string(index) + ": " + error.what());
        }
        QtMainExecutor::shared().post([weak, index, picture = std::move(picture)]() mutable {
            auto self = weak.lock();
            if (self && *self) (*self)->frameArrived(index, std::move(picture));
        });
    });
}

void GIFPlayerView::frameArrived(std::size_t index, Image picture) {
    reading_.reset();
    const std::size_t current = clock_.currentFrameIndex();
    if (index == current && !picture) unreadable_ = index;
    // A frame the player moved past while it was read is dropped when the user moved (a step or a
    // seek asks for that frame and no other). While playing it is still the newest picture at
    // hand: painting it keeps the animation moving when frames take longer to read than to show.
    if (picture && (index == current || clock_.isRunning())) {
        shown_ = std::move(picture);
        shownIndex_ = index;
    }
    // The paint asks for the current frame when that is not what it shows.
    update();
}

void GIFPlayerView::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    if (command && event->key() == Qt::Key_9) {
        setZoomMode(ZoomMode::fit);
        return;
    }
    if (command && event->key() == Qt::Key_0) {
        setZoomMode(ZoomMode::actual);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space: togglePlayPause(); return;
    case Qt::Key_Escape:
        if (delegate_) delegate_->playerDidRequestClose();
        return;
    case Qt::Key_Left:
        if (clock_.isPlaying()) {
            speedChanged(clock_.speedDown());
        } else {
            stepBackward();
        }
        return;
    case Qt::Key_Right:
        if (clock_.isPlaying()) {
            speedChanged(clock_.speedUp());
        } else {
            stepForward();
        }
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void GIFPlayerView::pointerInside() {
    if (overlay_) overlay_->showControls();
    if (delegate_) delegate_->playerMouseEntered();
}

void GIFPlayerView::enterEvent(QEnterEvent*) { pointerInside(); }

void GIFPlayerView::mouseMoveEvent(QMouseEvent*) { pointerInside(); }

void GIFPlayerView::leaveEvent(QEvent*) {
    if (overlay_) overlay_->hideControls();
    if (delegate_) delegate_->playerMouseExited();
}

void GIFPlayerView::mousePressEvent(QMouseEvent* event) {
    // A top-level window without a frame is moved and resized by dragging the picture.
    QWindow* handle = window()->windowHandle();
    if (event->button() != Qt::LeftButton || !handle || !delegate_) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = mapTo(window(), event->position().toPoint());
    const QSize size = window()->size();
    Qt::Edges edges;
    if (p.x() < kResizeMargin) edges |= Qt::LeftEdge;
    if (p.x() >= size.width() - kResizeMargin) edges |= Qt::RightEdge;
    if (p.y() < kResizeMargin) edges |= Qt::TopEdge;
    if (p.y() >= size.height() - kResizeMargin) edges |= Qt::BottomEdge;
    if (edges ? handle->startSystemResize(edges) : handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace movlark
