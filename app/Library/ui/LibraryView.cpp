#include "Library/ui/LibraryView.hpp"

#include "Shell/Trace.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Library/GIFEntryActions.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/LibraryKeyCommand.hpp"
#include "Library/ThumbnailLoader.hpp"
#include "Library/ui/LibraryEntryMenu.hpp"
#include "Library/ui/LibraryItemView.hpp"
#include "Library/ui/QtImage.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Shell/ui/QtTraceJson.hpp"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <chrono>

namespace movlark {

namespace {

constexpr int kGridSpacing = 16;
constexpr int kDividerHeight = 1;

// The character the platform's key equivalents use for a Qt key, for the library's key table.
std::optional<char32_t> keyCharacter(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Return:
        return U'\r';
    case Qt::Key_Enter:
        return U'\x03';
    case Qt::Key_Delete:
        return U'\uF728';
    case Qt::Key_Backspace:
        return U'\x7F';
    case Qt::Key_Right:
        return U'\uF703';
    case Qt::Key_Down:
        return U'\uF701';
    case Qt::Key_Left:
        return U'\uF702';
    case Qt::Key_Up:
        return U'\uF700';
    default:
        break;
    }
    const QString text = event.text();
    if (text.size() == 1) return static_cast<char32_t>(text.front().unicode());
    return std::nullopt;
}

QImage stillForView(const Image& still, double ratio) {
    QImage image = wrapImage(still);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

LibraryView::LibraryView(HomeLibraryModel& model, ViewerOpening& viewer, WorkQueue& thumbnails,
                         LibraryLayout layout, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), viewer_(viewer), layout_(layout),
      thumbnails_(std::make_unique<ThumbnailLoader>(
          QtMainExecutor::shared(), [queue = &thumbnails](std::function<void()> job) { queue->post(std::move(job)); })) {
    setObjectName("home.library");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window's own background behind the cells, as in any plain scrolled page.
    viewport()->setBackgroundRole(QPalette::NoRole);
    verticalScrollBar()->setSingleStep(20);
    traceTimer_.setSingleShot(true);
    traceTimer_.setInterval(0);
    connect(&traceTimer_, &QTimer::timeout, this, &LibraryView::trace);
    ageTimer_.setSingleShot(true);
    connect(&ageTimer_, &QTimer::timeout, this, &LibraryView::refreshAges);
    prune_.setSingleShot(true);
    prune_.setInterval(0);
    connect(&prune_, &QTimer::timeout, this, [] { GIFHistoryManager::pruneDeletedFiles(); });
    for (const GIFHistoryEntry& entry : model_.entries())
        shownIDs_.push_back(entry.id);
    measure();
    layoutContent();
}

LibraryView::~LibraryView() = default;

void LibraryView::setLibraryLayout(LibraryLayout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    // A cell and a row look different: every cell is made again for the new layout.
    dropAllCells();
    measure();
    layoutContent();
}

void LibraryView::modelChanged() {
    std::vector<std::string> ids;
    ids.reserve(model_.entries().size());
    for (const GIFHistoryEntry& entry : model_.entries())
        ids.push_back(entry.id);
    if (ids != shownIDs_) {
        shownIDs_ = std::move(ids);
        if (cellHeight_ == 0) measure();
        layoutContent();
        return;
    }
    for (LibraryItemView* item : items_)
        item->setSelected(model_.selectedID() == item->entry().id);
    updateFocusMarks();
    scheduleTrace();
}

void LibraryView::measure() {
    // Every cell of a layout has the same size whatever its texts (one name line, a fixed
    // number of subtitle lines): one sample, made and dropped here, gives it.
    cellHeight_ = 0;
    if (model_.entries().empty()) return;
    LibraryItemView sample(model_.entries().front(), layout_, viewport());
    cellHeight_ = sample.height();
}

QRect LibraryView::contentRect(std::size_t index) const {
    const int i = static_cast<int>(index);
    const int width = viewport()->width();
    if (layout_ == LibraryLayout::grid) {
        const int row = i / columns_, column = i % columns_;
        return QRect(left_ + column * (LibraryItemView::kCellWidth + kGridSpacing),
                     kGridSpacing + row * (cellHeight_ + kGridSpacing), LibraryItemView::kCellWidth, cellHeight_);
    }
    return QRect(0, i * (cellHeight_ + kDividerHeight), width, cellHeight_);
}

void LibraryView::layoutContent() {
    const int width = viewport()->width();
    const int count = static_cast<int>(model_.entries().size());
    int height = 0;
    if (layout_ == LibraryLayout::grid) {
        const int cell = LibraryItemView::kCellWidth;
        columns_ = std::max(1, (width - 2 * kGridSpacing + kGridSpacing) / (cell + kGridSpacing));
        const int used = columns_ * cell + (columns_ - 1) * kGridSpacing;
        left_ = std::max(kGridSpacing, (width - used) / 2);
        const int rows = (count + columns_ - 1) / columns_;
        height = rows == 0 ? 0 : 2 * kGridSpacing + rows * cellHeight_ + (rows - 1) * kGridSpacing;
    } else {
        columns_ = 1;
        left_ = 0;
        height = count * (cellHeight_ + kDividerHeight);
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Setting the range may move the value, which places the cells through scrollContentsBy;
    // they are placed below in any case.
    bar->setRange(0, std::max(0, height - viewport()->height()));
    placeCells();
}

void LibraryView::placeCells() {
    std::unordered_map<std::string, LibraryItemView*> previous;
    previous.swap(cells_);
    items_.clear();
    const std::vector<GIFHistoryEntry>& entries = model_.entries();
    // A hidden view shows nothing, and its size is not yet the one it will be shown at.
    if (isVisible() && cellHeight_ > 0 && !entries.empty()) {
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        std::size_t first = 0, last = 0; // [first, last)
        if (layout_ == LibraryLayout::grid) {
            const int pitch = cellHeight_ + kGridSpacing;
            const int firstRow = std::max(0, (top - kGridSpacing) / pitch);
            const int lastRow = std::max(0, (bottom - kGridSpacing) / pitch);
            first = static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(columns_);
            last = static_cast<std::size_t>(lastRow + 1) * static_cast<std::size_t>(columns_);
        } else {
            const int pitch = cellHeight_ + kDividerHeight;
            first = static_cast<std::size_t>(std::max(0, top / pitch));
            last = static_cast<std::size_t>(std::max(0, bottom / pitch)) + 1;
        }
        last = std::min(last, entries.size());
        for (std::size_t index = first; index < last; ++index) {
            const QRect place = contentRect(index).translated(0, -top);
            if (place.bottom() < 0 || place.top() >= viewport()->height()) continue;
            const GIFHistoryEntry& entry = entries[index];
            LibraryItemView* item = nullptr;
            if (auto kept = previous.find(entry.id); kept != previous.end()) {
                item = kept->second;
                previous.erase(kept);
            } else {
                item = makeCell(entry);
            }
            item->setGeometry(place);
            item->setSelected(model_.selectedID() == entry.id);
            items_.push_back(item);
            cells_.emplace(entry.id, item);
        }
    }
    for (auto& [id, item] : previous)
        dropCell(item);
    for (LibraryItemView* item : items_) {
        if (item->isHidden()) {
            item->show();
            loadThumbnail(item);
        }
    }
    updateFocusMarks();
    viewport()->update();
    scheduleTrace();
}

LibraryItemView* LibraryView::makeCell(const GIFHistoryEntry& entry) {
    auto* item = new LibraryItemView(entry, layout_, viewport());
    item->hide(); // shown, and its thumbnail asked for, once it is in its place
    connect(item, &LibraryItemView::pressed, this, [this](const QString& id) {
        setFocus(Qt::MouseFocusReason);
        model_.select(id.toStdString());
    });
    connect(item, &LibraryItemView::menuRequested, this, &LibraryView::showMenu);
    return item;
}

void LibraryView::dropCell(LibraryItemView* item) {
    thumbnails_->cancel(item->entry().id);
    item->hide();
    // Later: the cell may be the one whose event (a wheel turn over it) scrolled it away.
    item->deleteLater();
}

void LibraryView::dropAllCells() {
    for (LibraryItemView* item : items_)
        dropCell(item);
    items_.clear();
    cells_.clear();
}

void LibraryView::loadThumbnail(LibraryItemView* item) {
    if (item->hasThumbnail()) return;
    const GIFHistoryEntry& entry = item->entry();
    const double ratio = devicePixelRatioF();
    if (const Image still = thumbnails_->cached(entry.id)) {
        // Made before (this cell was in view earlier), so the file was there then: hovering
        // resolves it again below.
        item->setThumbnail(stillForView(still, ratio));
    }
    // From the cell's own entry: looking the id up in the stored list would read and parse the
    // whole list once per cell.
    const std::optional<std::filesystem::path> url = GIFHistoryManager::resolvePath(entry);
    if (!url) {
        // The placeholder stays; the entry leaves with the prune, with every other gone one.
        prune_.start();
        return;
    }
    item->setResolvedURL(url);
    if (item->hasThumbnail()) return;
    QPointer<LibraryItemView> target(item);
    thumbnails_->request(entry.id, *url, item->thumbnailMaxSize(), ratio, [target, ratio](const Image& still) {
        if (target) target->setThumbnail(stillForView(still, ratio));
    });
}

void LibraryView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutContent();
}

void LibraryView::scrollContentsBy(int, int) {
    placeCells();
}

void LibraryView::paintEvent(QPaintEvent*) {
    if (layout_ != LibraryLayout::list || cellHeight_ == 0) return;
    // A divider line after every row, the last included.
    QPainter painter(viewport());
    const QColor line = palette().color(QPalette::Mid);
    const int top = verticalScrollBar()->value();
    const int pitch = cellHeight_ + kDividerHeight;
    const std::size_t count = model_.entries().size();
    for (std::size_t index = static_cast<std::size_t>(std::max(0, top / pitch)); index < count; ++index) {
        const int y = static_cast<int>(index) * pitch + cellHeight_ - top;
        if (y >= viewport()->height()) break;
        painter.fillRect(QRect(0, y, viewport()->width(), kDividerHeight), line);
    }
}

void LibraryView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The cells' places on the screen change with the window's: the window manager frames and
    // places it after it is shown.
    if (Trace::enabled()) {
        window()->removeEventFilter(this);
        window()->installEventFilter(this);
    }
    layoutContent();
    refreshAges();
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Move) scheduleTrace();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LibraryView::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    ageTimer_.stop();
}

void LibraryView::refreshAges() {
    const auto now = std::chrono::system_clock::now();
    bool secondsShown = false;
    for (LibraryItemView* item : items_) {
        item->refreshAge(now);
        const auto age = now - item->entry().createdAt;
        secondsShown = secondsShown || (age < std::chrono::minutes(1) && age > -std::chrono::minutes(1));
    }
    if (isVisible()) ageTimer_.start(secondsShown ? 1000 : 30000);
}

void LibraryView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

void LibraryView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Arriving by Tab, the keys need an entry to act on: the first, unless one is selected.
    const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    const std::optional<std::string> selected = model_.selectedID();
    const auto& entries = model_.entries();
    const bool selectionShown = selected && std::any_of(entries.begin(), entries.end(), [&](const GIFHistoryEntry& e) {
                                    return e.id == *selected;
                                });
    if (byTab && !selectionShown && !entries.empty()) {
        model_.moveSelection(0);
        scrollToSelection();
    }
    updateFocusMarks();
}

void LibraryView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // A menu of ours taking the keys for a moment leaves the mark where it is.
    if (event->reason() != Qt::PopupFocusReason) updateFocusMarks();
}

void LibraryView::updateFocusMarks() {
    const bool focused = hasFocus();
    const std::optional<std::string> selected = model_.selectedID();
    for (LibraryItemView* item : items_)
        item->setFocusMark(focused && selected == item->entry().id);
}

void LibraryView::scrollToSelection() {
    const std::optional<std::string> selected = model_.selectedID();
    if (!selected || cellHeight_ == 0) return;
    const auto& entries = model_.entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const GIFHistoryEntry& e) {
        return e.id == *selected;
    });
    if (found == entries.end()) return;
    const QRect place = contentRect(static_cast<std::size_t>(found - entries.begin()));
    QScrollBar* bar = verticalScrollBar();
    const int spacing = layout_ == LibraryLayout::grid ? kGridSpacing : 0;
    if (place.top() - spacing < bar->value())
        bar->setValue(place.top() - spacing);
    else if (place.bottom() + spacing >= bar->value() + viewport()->height())
        bar->setValue(place.bottom() + spacing + 1 - viewport()->height());
}

void LibraryView::contextMenuEvent(QContextMenuEvent* event) {
    // The pointer's secondary click reaches the cell under it; what comes here from the
    // keyboard (the Menu key) is for the current entry.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        showMenuForSelection();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}

void LibraryView::showMenuForSelection() {
    if (model_.entries().empty()) return;
    if (!model_.selectedID()) model_.moveSelection(0);
    scrollToSelection();
    const std::optional<std::string> selected = model_.selectedID();
    if (!selected) return;
    auto found = cells_.find(*selected);
    if (found == cells_.end()) return;
    LibraryItemView* cell = found->second;
    // Over the cell's thumbnail, a little in from its corner, as a click there would open it.
    const QPoint at = cell->mapToGlobal(QPoint(std::min(24, cell->width() / 2), std::min(24, cell->height() / 2)));
    showMenu(QString::fromStdString(*selected), at);
}

void LibraryView::keyPressEvent(QKeyEvent* event) {
    // The desktop's keys for a context menu. The Menu key itself arrives as a context menu
    // event just before its key press (see contextMenuEvent): the press only needs keeping.
    if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        showMenuForSelection();
        return;
    }
    const std::optional<char32_t> key = keyCharacter(*event);
    const std::optional<LibraryKeyCommand> command = key ? libraryKeyCommandFrom(*key) : std::nullopt;
    if (!command) {
        // Not ours: the rest of the window may want it (scrolling keys included).
        event->ignore();
        return;
    }
    event->accept();
    const std::optional<std::string> selected = model_.selectedID();
    switch (*command) {
    case LibraryKeyCommand::open:
        if (selected)
            if (std::optional<std::filesystem::path> url = GIFEntryActions::resolve(*selected))
                viewer_.open(*url);
        break;
    case LibraryKeyCommand::deleteEntry:
        if (selected) model_.deleteEntry(*selected);
        scrollToSelection();
        break;
    case LibraryKeyCommand::next:
    case LibraryKeyCommand::previous: {
        // Left and right step along the entries; up and down go a row of the grid (an entry
        // in the list, whose rows hold one).
        const int step = *command == LibraryKeyCommand::next ? 1 : -1;
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
            model_.moveSelectionByRows(step, columns_);
        else
            model_.moveSelection(step);
        scrollToSelection();
        break;
    }
    }
}

void LibraryView::showMenu(const QString& id, const QPoint& globalPosition) {
    auto found = cells_.find(id.toStdString());
    if (found == cells_.end()) return;
    LibraryEntryMenu::exec(found->second->entry(), model_, viewer_, found->second, globalPosition);
}

void LibraryView::scheduleTrace() {
    if (Trace::enabled() && !traceTimer_.isActive()) traceTimer_.start();
}

void LibraryView::trace() {
    if (!isVisible()) return;
    nlohmann::json cells = nlohmann::json::array();
    const QRect view = viewport()->rect();
    for (const GIFHistoryEntry& entry : model_.entries()) {
        nlohmann::json rect = nullptr;
        if (auto found = cells_.find(entry.id); found != cells_.end()) {
            const QRect inView = found->second->geometry() & view;
            // Placed from the window's own geometry, as the window trace places controls: asking
            // the server between the manager's framing the window and placing the frame gives
            // the frame's corner.
            if (!inView.isEmpty())
                rect = rectJson(QRect(window()->geometry().topLeft() + viewport()->mapTo(window(), inView.topLeft()),
                                      inView.size()));
        }
        cells.push_back({{"id", entry.id}, {"filename", entry.filename}, {"rect", rect}});
    }
    nlohmann::json fields = {
        {"layout", std::string(rawValue(layout_))},
        {"selected", model_.selectedID() ? nlohmann::json(*model_.selectedID()) : nlohmann::json()},
        {"cells", cells}};
    std::string text = fields.dump();
    if (text == lastTrace_) return;
    lastTrace_ = std::move(text);
    Trace::record("library", std::move(fields));
}

} // namespace movlark
