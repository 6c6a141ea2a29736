#include "Library/ui/LibraryItemView.hpp"

#include "Library/GIFEntryActions.hpp"
#include "Library/LibraryEntryFormatter.hpp"
#include "Library/ui/FileDrag.hpp"
#include "Library/ui/HoverThumbnailView.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <chrono>

namespace movlark {

namespace {

QColor accent(const QWidget* widget) {
    return widget->palette().color(QPalette::Highlight);
}

QColor placeholderColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    return color;
}

} // namespace

LibraryItemView::LibraryItemView(const GIFHistoryEntry& entry, LibraryLayout layout, QWidget* parent)
    : QWidget(parent), entry_(entry), layout_(layout) {
    const bool grid = layout == LibraryLayout::grid;
    setObjectName(grid ? "library.cell" : "library.row");
    const auto now = std::chrono::system_clock::now();
    setAccessibleName(QString::fromStdString(LibraryEntryFormatter::accessibilityLabel(entry, now)));
    subtitleText_ = QString::fromStdString(LibraryEntryFormatter::subtitle(entry, now));

    thumbnail_ = new HoverThumbnailView(grid ? 2 * kCellWidth : 2 * kRowThumbnailWidth, this);
    name_ = new QLabel(this);
    subtitle_ = new QLabel(this);
    QFont captionFont = subtitle_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    subtitle_->setFont(captionFont);
    QPalette secondary = subtitle_->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    subtitle_->setPalette(secondary);
    for (QLabel* label : {name_, subtitle_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (grid) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kCellPadding, kCellPadding, kCellPadding, kCellPadding);
        column->setSpacing(6);
        thumbnail_->setFixedHeight(kCellThumbnailHeight);
        column->addWidget(thumbnail_);
        column->addWidget(name_);
        subtitle_->setWordWrap(true);
        column->addWidget(subtitle_);
        // The texts stand a little in from the thumbnail's edges, clear of the focus ring.
        for (QLabel* label : {name_, subtitle_})
            label->setContentsMargins(kTextInset, 0, kTextInset, 0);
        column->addStretch(1);
        // Two caption lines at most, whatever the text.
        subtitle_->setFixedHeight(QFontMetrics(captionFont).lineSpacing() * 2);
        setFixedWidth(kCellWidth);
        setFixedHeight(sizeHint().height());
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        thumbnail_->setFixedSize(kRowThumbnailWidth, kRowThumbnailHeight);
        row->addWidget(thumbnail_);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(name_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        setFixedHeight(sizeHint().height());
    }
    elideTexts();
}

LibraryItemView::~LibraryItemView() = default;

int LibraryItemView::thumbnailMaxSize() const {
    return layout_ == LibraryLayout::grid ? 160 : 80;
}

void LibraryItemView::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void LibraryItemView::setFocusMark(bool shown) {
    if (shown == focusMark_) return;
    focusMark_ = shown;
    update();
}

void LibraryItemView::refreshAge(std::chrono::system_clock::time_point now) {
    const QString subtitle = QString::fromStdString(LibraryEntryFormatter::subtitle(entry_, now));
    if (subtitle == subtitleText_) return;
    subtitleText_ = subtitle;
    setAccessibleName(QString::fromStdString(LibraryEntryFormatter::accessibilityLabel(entry_, now)));
    elideTexts();
}

void LibraryItemView::setResolvedURL(const std::optional<std::filesystem::path>& url) {
    thumbnail_->setURL(url);
}

void LibraryItemView::setThumbnail(const QImage& still) {
    hasThumbnail_ = !still.isNull();
    thumbnail_->setStill(still);
}

void LibraryItemView::elideTexts() {
    const QString name = QString::fromStdString(LibraryEntryFormatter::displayName(entry_.filename));
    name_->setText(
        name_->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(10, name_->contentsRect().width())));
    if (layout_ == LibraryLayout::list)
        subtitle_->setText(subtitle_->fontMetrics().elidedText(
            subtitleText_, Qt::ElideRight, std::max(10, subtitle_->contentsRect().width())));
    else
        subtitle_->setText(subtitleText_);
}

void LibraryItemView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTexts();
}

void LibraryItemView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = thumbnail_->geometry();
    QPainterPath placeholder;
    placeholder.addRoundedRect(area, layout_ == LibraryLayout::grid ? 6 : 4,
                               layout_ == LibraryLayout::grid ? 6 : 4);
    painter.fillPath(placeholder, placeholderColor(this));
    if (selected_) {
        QColor fill = accent(this);
        fill.setAlphaF(0.18f);
        if (layout_ == LibraryLayout::grid) {
            QPainterPath card;
            card.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
            painter.fillPath(card, fill);
            painter.setPen(QPen(accent(this), 3));
            painter.drawPath(card);
        } else {
            painter.fillRect(rect(), fill);
            painter.fillRect(QRect(0, 0, 4, height()), accent(this));
        }
    }
    if (focusMark_) {
        // In the text colour, dashed, between the selection's border (or bar) and the content:
        // seen on the tinted card and on a plain one alike.
        QPen ring(palette().color(QPalette::WindowText), 2, Qt::DashLine);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        if (layout_ == LibraryLayout::grid)
            painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 5, 5);
        else
            painter.drawRect(QRectF(rect()).adjusted(7, 2, -2, -2));
    }
}

void LibraryItemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPoint_ = event->position().toPoint();
        Q_EMIT pressed(QString::fromStdString(entry_.id));
    }
    QWidget::mousePressEvent(event);
}

void LibraryItemView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPoint_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressPoint_.reset();
    startDrag();
}

void LibraryItemView::mouseReleaseEvent(QMouseEvent* event) {
    pressPoint_.reset();
    QWidget::mouseReleaseEvent(event);
}

void LibraryItemView::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT menuRequested(QString::fromStdString(entry_.id), event->globalPos());
}

void LibraryItemView::startDrag() {
    // A file that is gone drags nothing (and its entry leaves the library).
    const std::optional<std::filesystem::path> file = GIFEntryActions::resolve(entry_.id);
    if (!file) return;
    dragFileOut(this, *file, thumbnail_->grab().scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace movlark
