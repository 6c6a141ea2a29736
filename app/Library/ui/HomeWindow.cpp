/*
 * Builds the home window: a title with the capture buttons on top, and below them either an
 * empty-state page or the library with its layout switch. The model reports changes to
 * modelChanged(), which picks the page and passes the news on to the library view. The window also
 * takes files dropped from outside and hands them to the viewer. Its frame is stored shortly after
 * a move or resize and again on closing, but only once placeInitially() has run.
 */
#include "Library/ui/HomeWindow.hpp"

#include "Shell/Localizer.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Library/ui/CaptureActionsView.hpp"
#include "Library/ui/LibraryView.hpp"
#include "Library/ui/PreferencesFileWatcher.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/ui/SegmentedControl.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Shell/ui/QtText.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace movlark {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The first file: URL a drag carries, if any.
std::optional<std::filesystem::path> firstFile(const QMimeData* data) {
    // Links that are not local files are skipped, so a drag with a web address followed by a file
    // yields the file.
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return std::filesystem::path(url.toLocalFile().toStdString());
    return std::nullopt;
}

// The highlight while a file is dragged over the window: a rounded accent outline 4 points in
// from the edges, taking no clicks.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        // Lies over the whole window, so without this it would take the clicks meant for the
        // widgets below while visible.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // The 3-point pen is centred on the 5.5 inset, so the stroke covers 4 to 7 points from the
        // edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(5.5, 5.5, -5.5, -5.5), 8, 8);
    }
};

} // namespace

HomeWindow::HomeWindow(RecordingState& recordingState, ViewerOpening& viewer, WorkQueue& thumbnails,
                       std::function<void()> onClosed)
    : QWidget(nullptr, Qt::Window), model_(std::make_unique<HomeLibraryModel>(QtMainExecutor::shared())),
      viewer_(viewer), thumbnails_(thumbnails), onClosed_(std::move(onClosed)) {
    setObjectName("homeWindow");
    setWindowTitle("Movlark");
    setMinimumSize(480, 360);
    // Qt holds back the resize event of a hidden window until it is shown; by then the overlay
    // that resizeEvent() uses exists.
    resize(720, 520);
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(20, 20, 20, 20);
    topColumn->setSpacing(14);
    auto* name = new QLabel("Movlark", top);
    name->setObjectName("home.title");
    QFont large = name->font();
    large.setPointSizeF(large.pointSizeF() * 2.0);
    large.setBold(true);
    name->setFont(large);
    name->setAlignment(Qt::AlignCenter);
    topColumn->addWidget(name);
    topColumn->addWidget(new CaptureActionsView(recordingState, top));
    column->addWidget(top);
    column->addWidget(divider(this));

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    emptyState_ = new QWidget(body_);
    emptyState_->setObjectName("home.empty");
    auto* emptyColumn = new QVBoxLayout(emptyState_);
    emptyColumn->setContentsMargins(40, 40, 40, 40);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    auto* symbol = new QLabel(emptyState_);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol);
    auto* emptyTitle = new QLabel(text("home.empty.title", "No recordings yet"), emptyState_);
    emptyTitle->setObjectName("home.empty.title");
    QFont headline = emptyTitle->font();
    headline.setBold(true);
    emptyTitle->setFont(headline);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyDetail =
        new QLabel(text("home.empty.detail", "Every recording you copy, save or share appears here. "
                                             "The library keeps the 50 most recent."),
                   emptyState_);
    emptyDetail->setObjectName("home.empty.detail");
    emptyDetail->setWordWrap(true);
    emptyDetail->setAlignment(Qt::AlignCenter);
    // Wrapped lines in a fixed box: the stack would otherwise squeeze them to one line's height.
    emptyDetail->setFixedWidth(360);
    // Must follow the text, the font and the word wrap, since the height needed at 360 depends on
    // them.
    emptyDetail->setFixedHeight(emptyDetail->heightForWidth(360));
    emptyColumn->addWidget(emptyDetail, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    // Reads the page as one sentence pair, title first, such as "No recordings yet. Every
    // recording you copy...".
    emptyState_->setAccessibleName(emptyTitle->text() + ". " + emptyDetail->text());
    body_->addWidget(emptyState_);

    libraryPage_ = new QWidget(body_);
    auto* libraryColumn = new QVBoxLayout(libraryPage_);
    libraryColumn->setContentsMargins(0, 0, 0, 0);
    libraryColumn->setSpacing(0);
    auto* header = new QWidget(libraryPage_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 8);
    auto* title = new QLabel(text("home.library.title", "Recordings"), header);
    title->setObjectName("home.library.title");
    title->setFont(headline);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    std::vector<SegmentedControl::Segment> segments;
    // The segments follow the order of allLibraryLayouts, while the code below takes index 1 for
    // the list and anything else for the grid. A change of that order, or a third layout, needs
    // both places changed.
    for (LibraryLayout layout : allLibraryLayouts)
        segments.push_back({std::string(labelKey(layout)), QString::fromStdString(label(layout))});
    layoutSwitch_ = new SegmentedControl(segments, header);
    layoutSwitch_->setObjectName("home.layout.label");
    layoutSwitch_->setAccessibleName(text("home.layout.label", "Layout"));
    layoutSwitch_->setFixedWidth(140);
    const LibraryLayout stored = SettingsManager::libraryLayout();
    layoutSwitch_->setCurrentIndex(stored == LibraryLayout::list ? 1 : 0);
    headerRow->addWidget(layoutSwitch_);
    libraryColumn->addWidget(header);
    libraryColumn->addWidget(divider(libraryPage_));
    library_ = new LibraryView(*model_, viewer_, thumbnails_, stored, libraryPage_);
    libraryColumn->addWidget(library_, 1);
    body_->addWidget(libraryPage_);

    // Connected after the stored layout is selected, so that setting up the switch cannot write
    // the setting back.
    connect(layoutSwitch_, &SegmentedControl::activated, this, [this](int index) {
        const LibraryLayout layout = index == 1 ? LibraryLayout::list : LibraryLayout::grid;
        SettingsManager::setLibraryLayout(layout);
        library_->setLibraryLayout(layout);
    });

    dropOverlay_ = new DropOverlay(this);
    // Needs body_, both pages and library_ in place, as modelChanged() uses them all. The direct
    // call after it picks the first page without waiting for a change.
    model_->setOnChange([this] { modelChanged(); });
    modelChanged();
    libraryWatch_ =
        new PreferencesFileWatcher(SettingsManager::store().path(), [this] { model_->refresh(); }, 150, this);

    // Each move or resize restarts this timer, so a window dragged for two seconds is stored once,
    // 300 ms after the last event, and not at every step.
    frameSave_.setSingleShot(true);
    frameSave_.setInterval(300);
    connect(&frameSave_, &QTimer::timeout, this, &HomeWindow::saveFrame);
}

HomeWindow::~HomeWindow() {
    // The callback captures this window, so it is removed before the members start to go.
    model_->setOnChange(nullptr);
}

void HomeWindow::modelChanged() {
    body_->setCurrentWidget(model_->entries().empty() ? emptyState_ : libraryPage_);
    // Told even while the empty page shows, so the library is up to date when its page comes back.
    library_->modelChanged();
}

// Restores the stored frame if Qt accepts the bytes; missing, empty or rejected ones lead to
// centring on the primary screen. For a 720 × 520 window on a free area of 1920 × 1080 at the
// origin, the top-left corner comes to (600, 280). Without a screen the position is left alone,
// yet the window still counts as placed.
void HomeWindow::placeInitially() {
    const std::optional<std::vector<uint8_t>> stored = PreferencesStore::standard().bytes(kFrameKey);
    if (stored && !stored->empty() &&
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(stored->data()),
                                   static_cast<qsizetype>(stored->size())))) {
        placed_ = true;
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    placed_ = true;
}

void HomeWindow::saveFrame() {
    // Until the window has been placed its frame is only a default, and saving it would overwrite
    // the stored one.
    if (!placed_) return;
    const QByteArray frame = saveGeometry();
    PreferencesStore::standard().setBytes(kFrameKey, std::vector<uint8_t>(frame.begin(), frame.end()));
}

void HomeWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves made while hidden, such as the initial placing, are not the user's and start no save.
    if (isVisible()) frameSave_.start();
}

void HomeWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropOverlay_->setGeometry(rect());
    if (isVisible()) frameSave_.start();
}

void HomeWindow::closeEvent(QCloseEvent* event) {
    // The frame is saved right here, so the pending save is no longer needed. onClosed_ comes last
    // and finds the frame already stored.
    frameSave_.stop();
    saveFrame();
    QWidget::closeEvent(event);
    if (onClosed_) onClosed_();
}

void HomeWindow::setDropTargeted(bool targeted) {
    dropOverlay_->setGeometry(rect());
    dropOverlay_->setVisible(targeted);
    // Raised each time, so that the outline lies above its sibling widgets.
    if (targeted) dropOverlay_->raise();
}

void HomeWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A cell dragged about inside this window is no file brought to it.
    const auto* source = qobject_cast<const QWidget*>(event->source());
    // The source is null for a drag from another program. A drag from the floating thumbnail has a
    // source in a different top-level window, so it is accepted like a file from outside.
    if (!firstFile(event->mimeData()) || (source && source->window() == this)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void HomeWindow::dragMoveEvent(QDragMoveEvent* event) {
    // An ignored enter event brings no move events, so the test for a drag from this window is not
    // repeated here.
    if (firstFile(event->mimeData())) event->acceptProposedAction();
}

void HomeWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void HomeWindow::dropEvent(QDropEvent* event) {
    // Qt sends a drop in place of a leave event, so the highlight has to be cleared here as well.
    setDropTargeted(false);
    // Copied out of the event, whose data may be gone when the queued call runs. That call is tied
    // to this window and is dropped if the window is destroyed first.
    const std::optional<std::filesystem::path> file = firstFile(event->mimeData());
    event->acceptProposedAction();
    if (!file) return;
    // Opened as its own turn, after the drag source has heard the drop was taken.
    QMetaObject::invokeMethod(
        this, [this, file = *file] { viewer_.open(file); }, Qt::QueuedConnection);
}

} // namespace movlark
