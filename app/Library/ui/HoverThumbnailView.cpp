#include "Library/ui/HoverThumbnailView.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Library/ui/QtImage.hpp"

#include <QPainter>

namespace movlark {

HoverThumbnailView::HoverThumbnailView(int maxSide, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    animator_ =
        std::make_unique<HoverAnimator>(QtMainExecutor::shared(), maxSide, [this](const Image* frame) {
            showingFrame_ = frame != nullptr;
            frame_ = frame ? wrapImage(*frame) : QImage();
            update();
        });
}

HoverThumbnailView::~HoverThumbnailView() = default;

void HoverThumbnailView::setStill(const QImage& still) {
    still_ = still;
    update();
}

void HoverThumbnailView::setURL(const std::optional<std::filesystem::path>& url) {
    if (url == url_) return;
    url_ = url;
    reconfigure();
}

void HoverThumbnailView::reconfigure() {
    animator_->configure(url_, hovering_);
}

void HoverThumbnailView::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    reconfigure();
    QWidget::enterEvent(event);
}

void HoverThumbnailView::leaveEvent(QEvent* event) {
    hovering_ = false;
    reconfigure();
    QWidget::leaveEvent(event);
}

void HoverThumbnailView::paintEvent(QPaintEvent*) {
    const QImage& image = showingFrame_ ? frame_ : still_;
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fit inside the area, centred, keeping the picture's shape.
    QSizeF size = image.deviceIndependentSize();
    size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, image);
}

} // namespace movlark
