#include "Library/ui/LibraryView.hpp"

#include "Shell/Trace.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Library/GIFEntryActions.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/LibraryKeyCommand.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "Library/ui/LibraryEntryMenu.hpp"
#include "Library/ui/LibraryItemView.hpp"
#include "Library/ui/QtImage.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Shell/ui/QtTraceJson.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <chrono>

namespace movlark {

namespace {

constexpr int kGridSpacing = 16;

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

} // namespace

LibraryView::LibraryView(HomeLibraryModel& model, ViewerOpening& viewer, WorkQueue& background,
                         LibraryLayout layout, QWidget* parent)
    : QScrollArea(parent), model_(model), viewer_(viewer), layout_(layout), background_(background) {
    setObjectName("home.library");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    content_ = new QWidget;
    content_->installEventFilter(this);
    setWidget(content_);
    traceTimer_.setSingleShot(true);
    traceTimer_.setInterval(0);
    connect(&traceTimer_, &QTimer::timeout, this, &LibraryView::trace);
    ageTimer_.setSingleShot(true);
    connect(&ageTimer_, &QTimer::timeout, this, &LibraryView::refreshAges);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleTrace(); });
    rebuild();
}

LibraryView::~LibraryView() { alive_->store(false); }

void LibraryView::setLibraryLayout(LibraryLayout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    rebuild();
}

void LibraryView::modelChanged() {
    std::vector<std::string> ids;
    for (const GIFHistoryEntry& entry : model_.entries())
        ids.push_back(entry.id);
    if (ids != shownIDs_) {
        rebuild();
        return;
    }
    for (LibraryItemView* item : items_)
        item->setSelected(model_.selectedID() == item->entry().id);
    scheduleTrace();
}

void LibraryView::rebuild() {
    for (LibraryItemView* item : items_)
        item->deleteLater();
    for (QWidget* divider : dividers_)
        divider->deleteLater();
    items_.clear();
    dividers_.clear();
    shownIDs_.clear();
    for (const GIFHistoryEntry& entry : model_.entries()) {
        auto* item = new LibraryItemView(entry, layout_, content_);
        item->setSelected(model_.selectedID() == entry.id);
        connect(item, &LibraryItemView::pressed, this, [this](const QString& id) {
            setFocus(Qt::MouseFocusReason);
            model_.select(id.toStdString());
        });
        connect(item, &LibraryItemView::menuRequested, this, &LibraryView::showMenu);
        items_.push_back(item);
        shownIDs_.push_back(entry.id);
        if (layout_ == LibraryLayout::list) {
            auto* divider = new QFrame(content_);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setFixedHeight(1);
            QPalette line = divider->palette();
            line.setColor(QPalette::WindowText, palette().color(QPalette::Mid));
            divider->setPalette(line);
            dividers_.push_back(divider);
        }
    }
    placeItems();
    for (LibraryItemView* item : items_)
        item->show();
    for (QWidget* divider : dividers_)
        divider->show();
    // Resolving may drop entries whose files are gone, which changes the model: not from here.
    QTimer::singleShot(0, this, &LibraryView::loadThumbnails);
    scheduleTrace();
}

void LibraryView::placeItems() {
    const int width = viewport()->width();
    int height = 0;
    if (layout_ == LibraryLayout::grid) {
        const int cell = LibraryItemView::kCellWidth;
        const int columns = std::max(1, (width - 2 * kGridSpacing + kGridSpacing) / (cell + kGridSpacing));
        const int used = columns * cell + (columns - 1) * kGridSpacing;
        const int left = std::max(kGridSpacing, (width - used) / 2);
        int y = kGridSpacing;
        int rowHeight = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const int column = static_cast<int>(i) % columns;
            if (column == 0 && i > 0) {
                y += rowHeight + kGridSpacing;
                rowHeight = 0;
            }
            LibraryItemView* item = items_[i];
            item->move(left + column * (cell + kGridSpacing), y);
            rowHeight = std::max(rowHeight, item->height());
        }
        height = items_.empty() ? 0 : y + rowHeight + kGridSpacing;
        content_->resize(std::max(width, used + 2 * kGridSpacing), height);
    } else {
        int y = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            LibraryItemView* item = items_[i];
            item->setGeometry(0, y, width, item->height());
            y += item->height();
            dividers_[i]->setGeometry(0, y, width, 1);
            y += 1;
        }
        height = y;
        content_->resize(width, height);
    }
    scheduleTrace();
}

void LibraryView::loadThumbnails() {
    bool anyGone = false;
    for (LibraryItemView* item : items_) {
        if (item->hasThumbnail()) continue;
        // From the cell's own entry: looking each id up in the stored list would read and parse
        // the whole list once per cell.
        const std::optional<std::filesystem::path> url = GIFHistoryManager::resolvePath(item->entry());
        if (!url) {
            anyGone = true; // placeholder; the entry leaves with the prune below
            continue;
        }
        item->setResolvedURL(url);
        const GIFHistoryEntry entry = item->entry();
        const int maxSize = item->thumbnailMaxSize();
        const double ratio = devicePixelRatioF();
        QPointer<LibraryItemView> target(item);
        // The job reaches the cell only through the guarded pointer, back on the GUI thread.
        background_.post([entryID = entry.id, url = *url, maxSize, ratio, target, alive = alive_](std::stop_token stop) {
            if (stop.stop_requested() || !alive->load()) return;
            Image still = ThumbnailExtractor::cached(entryID, url, maxSize, ratio);
            if (!still) return;
            QImage image = wrapImage(still);
            image.setDevicePixelRatio(ratio);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target, image] {
                    if (target) target->setThumbnail(image);
                },
                Qt::QueuedConnection);
        });
    }
    // Every entry whose file is gone leaves in one save (and one refresh), not one each. Last:
    // the refresh it brings may rebuild the cells.
    if (anyGone) GIFHistoryManager::pruneDeletedFiles();
}

void LibraryView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeItems();
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        scheduleTrace();
    return QScrollArea::eventFilter(watched, event);
}

void LibraryView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    placeItems();
    refreshAges();
}

void LibraryView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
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
    QScrollArea::mousePressEvent(event);
}

void LibraryView::keyPressEvent(QKeyEvent* event) {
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
        break;
    case LibraryKeyCommand::next:
        model_.moveSelection(1);
        break;
    case LibraryKeyCommand::previous:
        model_.moveSelection(-1);
        break;
    }
}

void LibraryView::showMenu(const QString& id, const QPoint& globalPosition) {
    auto found = std::find_if(items_.begin(), items_.end(),
                              [&](LibraryItemView* item) { return item->entry().id == id.toStdString(); });
    if (found == items_.end()) return;
    LibraryEntryMenu::exec((*found)->entry(), model_, viewer_, *found, globalPosition);
}

void LibraryView::scheduleTrace() {
    if (Trace::enabled() && !traceTimer_.isActive()) traceTimer_.start();
}

void LibraryView::trace() {
    if (!isVisible()) return;
    nlohmann::json cells = nlohmann::json::array();
    for (LibraryItemView* item : items_) {
        const QRect inView = item->visibleRegion().boundingRect();
        nlohmann::json rect = nullptr;
        if (!inView.isEmpty()) rect = rectJson(QRect(item->mapToGlobal(inView.topLeft()), inView.size()));
        cells.push_back({{"id", item->entry().id}, {"filename", item->entry().filename}, {"rect", rect}});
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
