/*
 * Shows one still as a small card that slides in from the right edge, and turns mouse input into
 * callbacks for hover, click and the end of a drag. A press is remembered until it either travels
 * far enough to become a file drag or is released as a click. Fading out first cuts the callbacks,
 * so a panel on its way out reports nothing more.
 */
#include "Library/ui/FloatingThumbnailWindow.hpp"

#include "Library/ui/FileDrag.hpp"
#include "Shell/Localizer.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>

#include <cmath>

namespace movlark {

namespace {

constexpr double kDragDistance = 3.0;
constexpr int kDragImageSide = 80;

// Falls back to the first screen when none is primary. The available geometry leaves out space
// reserved by the desktop, such as its panels.
std::optional<QRect> availableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.isEmpty()) return std::nullopt;
        screen = screens.front();
    }
    return screen->availableGeometry();
}

} // namespace

FloatingThumbnailWindow::FloatingThumbnailWindow(const std::filesystem::path& file, const QImage& still,
                                                 FloatingThumbnailManager::Callbacks callbacks)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      file_(file), still_(still), callbacks_(std::move(callbacks)) {
    setObjectName("floatingThumbnail");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    const QString label = accessibleLabel(file);
    setWindowTitle(label);
    setAccessibleName(label);
    setAccessibleDescription(QString::fromStdString(
        Localizer::text("thumbnail.accessibility.help", "Click to open. Drag to copy the file.")));
    // Size in points, the pixels divided by the image's ratio: 301 pixels at ratio 2 give 150.5,
    // which lround makes 151.
    const QSizeF stillSize = still_.deviceIndependentSize();
    const auto [width, height] = FloatingThumbnailManager::panelSize(
        static_cast<int>(std::lround(stillSize.width())), static_cast<int>(std::lround(stillSize.height())));
    setFixedSize(width, height);
}

FloatingThumbnailWindow::~FloatingThumbnailWindow() = default;

QString FloatingThumbnailWindow::accessibleLabel(const std::filesystem::path& file) {
    return QString::fromStdString(Localizer::text("thumbnail.accessibility.label", "Recent recording: ")) +
           QString::fromStdString(file.filename().string());
}

std::optional<QPoint> FloatingThumbnailWindow::restingOrigin() const {
    const std::optional<QRect> area = availableArea();
    if (!area) return std::nullopt;
    const auto [x, y] = FloatingThumbnailManager::bottomRightOrigin(area->x(), area->y(), area->width(),
                                                                    area->height(), width(), height());
    return QPoint(x, y);
}

// Without animation, or without a screen to compute a place from, the panel appears at once and
// fully opaque; with no screen it is not moved at all.
void FloatingThumbnailWindow::present(bool animated) {
    const std::optional<QPoint> resting = restingOrigin();
    if (!animated || !resting) {
        if (resting) move(*resting);
        setWindowOpacity(1);
        show();
        return;
    }
    // A resting place exists only if a screen was found, so the area has a value here too.
    const std::optional<QRect> area = availableArea();
    const auto [startX, startY] = FloatingThumbnailManager::offscreenRightOrigin(
        area->x(), area->y(), area->width(), area->height(), width(), height());
    // The animations below set no start value and so begin from the current position and opacity.
    // Both must be set before they start, and before show(), or the panel would flash at full
    // opacity.
    move(startX, startY);
    setWindowOpacity(0);
    show();
    auto* group = new QParallelAnimationGroup(this);
    auto* position = new QPropertyAnimation(this, "pos", group);
    position->setDuration(300);
    position->setEasingCurve(QEasingCurve::OutCubic);
    position->setEndValue(*resting);
    auto* opacity = new QPropertyAnimation(this, "windowOpacity", group);
    opacity->setDuration(300);
    opacity->setEasingCurve(QEasingCurve::OutCubic);
    opacity->setEndValue(1.0);
    group->addAnimation(position);
    group->addAnimation(opacity);
    // The group deletes itself when it stops; the QPointer then turns null, which fadeOut() relies
    // on.
    slide_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingThumbnailWindow::fadeOut(bool animated, std::function<void()> done) {
    // From here on clicks, hovering and a drag's end find empty callbacks, hence the checks before
    // each call.
    callbacks_ = {};
    // A slide still running would go on raising the opacity that the fade lowers.
    if (slide_) slide_->stop();
    // On this path `done` runs before fadeOut() returns; otherwise it runs when the fade finishes,
    // about 250 ms later. Both hide the panel first.
    if (!animated || !isVisible()) {
        hide();
        done();
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(250);
    fade->setEasingCurve(QEasingCurve::InCubic);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, done = std::move(done)] {
        hide();
        done();
    });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingThumbnailWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by half the 0.5-point pen, so the outline lies wholly inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    painter.fillPath(card, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.drawPath(card);
    // Clips only after the outline is drawn, since the clip would cut off the outer half of its
    // stroke. The still's corners cannot spill over the rounded card.
    painter.setClipPath(card);
    const int margin = FloatingThumbnailManager::kMargin;
    painter.drawImage(QRectF(rect().adjusted(margin, margin, -margin, -margin)), still_);
}

void FloatingThumbnailWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressPoint_ = event->position();
    dragging_ = false;
}

void FloatingThumbnailWindow::mouseMoveEvent(QMouseEvent* event) {
    // Once a drag has begun, further moves must not start a second one.
    if (!pressPoint_ || dragging_) return;
    const QPointF moved = event->position() - *pressPoint_;
    // Straight-line distance from the press: 2 right and 2 down is about 2.8 and still a click, 3
    // right and 1 down about 3.2 and a drag.
    if (std::hypot(moved.x(), moved.y()) > kDragDistance) {
        dragging_ = true;
        startFileDrag();
    }
}

void FloatingThumbnailWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Read before the two resets below, which wipe what it depends on.
    const bool click = pressPoint_ && !dragging_;
    pressPoint_.reset();
    dragging_ = false;
    if (click && callbacks_.clicked) callbacks_.clicked();
}

void FloatingThumbnailWindow::enterEvent(QEnterEvent* event) {
    if (callbacks_.entered) callbacks_.entered();
    QWidget::enterEvent(event);
}

void FloatingThumbnailWindow::leaveEvent(QEvent* event) {
    if (callbacks_.exited) callbacks_.exited();
    QWidget::leaveEvent(event);
}

void FloatingThumbnailWindow::startFileDrag() {
    // The drag image is the still's top-left part, at most 80 points each way.
    const QSize side(std::min(kDragImageSide, width()), std::min(kDragImageSide, height()));
    dragFileOut(this, file_, grab(QRect(QPoint(0, 0), side)));
    // The press was used up by the drag, so a release arriving later must not count as a click.
    pressPoint_.reset();
    dragging_ = false;
    // Whatever the drop did, cancelled included, the panel goes.
    if (callbacks_.dragEnded) callbacks_.dragEnded();
}

} // namespace movlark
