#include "Viewer/ui/GIFPreviewWindowController.hpp"

#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"
#include "Shell/ui/QtText.hpp"
#include "Viewer/ViewerSizing.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>

#include <vector>

namespace movlark {

class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(GIFPreviewWindowController& controller)
        : QWidget(nullptr,
                  Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        controller_.windowClosed();
        event->accept();
    }

private:
    GIFPreviewWindowController& controller_;
};

namespace {

const char* modeName(EditorSession::Mode mode) {
    switch (mode) {
    case EditorSession::Mode::normal:
        return "normal";
    case EditorSession::Mode::trimming:
        return "trim";
    case EditorSession::Mode::frames:
        return "frames";
    case EditorSession::Mode::cropping:
        return "crop";
    }
    return "normal";
}

QLabel* monoLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = QFont("DejaVu Sans Mono");
    font.setPixelSize(11);
    label->setFont(font);
    label->setStyleSheet("color: white;");
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

// Undo and Redo: a glyph each. Tab reaches them like the main row's buttons, and Return or Enter
// presses the one with the focus, as Space does (a tool button answers Space only).
class HistoryButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            animateClick();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

// The focus mark: a ring in the desktop's highlight colour. The unfocused border is the same
// width, transparent, so a button keeps its size when the focus comes and goes.
const char* const kFocusRing = "border: 2px solid transparent;";
const char* const kFocusRingShown = ":focus { border-color: palette(highlight); }";

QWidget* modeBar(QWidget* parent, const char* name) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return bar;
}

} // namespace

GIFPreviewWindowController::GIFPreviewWindowController(std::shared_ptr<EditorSession> session,
                                                       std::function<void()> onClosed)
    : session_(std::move(session)), onClosed_(std::move(onClosed)) {
    const GIFFile& gif = session_->gif();
    QScreen* screen = QGuiApplication::primaryScreen();
    Size visible = screen ? Size{double(screen->availableGeometry().width()),
                                 double(screen->availableGeometry().height())}
                          : Size{1440, 875};
    Size player = ViewerSizing::previewPlayerSize(double(gif.pixelWidth), double(gif.pixelHeight), visible);
    const int width = qRound(player.width);
    playerHeight_ = qRound(player.height);

    window_ = std::make_unique<PreviewWindow>(*this);
    window_->setObjectName("previewWindow");
    window_->setWindowTitle(text("preview.window.title", "GIF Preview"));
    window_->setAccessibleName(text("preview.accessibility.window", "GIF Preview"));
    window_->setFixedSize(width, playerHeight_ + int(ViewerSizing::kPreviewActionBarHeight));
    window_->setStyleSheet("PreviewWindow, QWidget#previewWindow { background: black; }");
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);

    actionBar_ = new QWidget(window_.get());
    actionBar_->setObjectName("preview.actionBar");
    actionBar_->setGeometry(0, playerHeight_, width, int(ViewerSizing::kPreviewActionBarHeight));
    actionBar_->setAutoFillBackground(true);
    QPalette bar = actionBar_->palette();
    bar.setColor(QPalette::Window, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    actionBar_->setPalette(bar);
    auto* separator = new QWidget(actionBar_);
    separator->setGeometry(0, 0, width, 1);
    separator->setStyleSheet("background: rgba(255, 255, 255, 20);");

    buildActionBar();
    // A small recording gives a window narrower than the action bar's buttons: widen the window
    // (the player keeps the picture's aspect, centred) rather than cut the last buttons off.
    const int needed = historyControls_->width() + normalControls_->width() + 3 * 8;
    if (needed > width) {
        window_->setFixedSize(needed, window_->height());
        actionBar_->resize(needed, actionBar_->height());
        separator->resize(needed, 1);
        placeMainRow();
    }
    installPlayer(gif);
    buildModeBars();
    orderFocusChain();
    session_->attach(this);
    refresh();
}

GIFPreviewWindowController::~GIFPreviewWindowController() = default;

QWidget* GIFPreviewWindowController::window() const {
    return window_.get();
}

QPushButton* GIFPreviewWindowController::button(QWidget* parent, const char* key, const char* english,
                                                const QString& colour, std::function<void()> action) {
    auto* b = new QPushButton(text(key, english), parent);
    b->setObjectName(key);
    // Tab reaches every button and Space presses it; Return presses the one with the focus too.
    b->setAutoDefault(true);
    b->setStyleSheet("QPushButton { color: " + colour + "; background: rgba(255,255,255,20); " + kFocusRing +
                     " border-radius: 5px; padding: 1px 3px; font-size: 12px; } QPushButton" +
                     kFocusRingShown + " QPushButton:disabled { color: rgba(255,255,255,80); }");
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// Centred in the action bar, unless that would put the main row over Undo and Redo.
void GIFPreviewWindowController::placeMainRow() {
    const int centred = (actionBar_->width() - normalControls_->width()) / 2;
    normalControls_->move(std::max(centred, historyControls_->geometry().right() + 8),
                          (actionBar_->height() - normalControls_->height()) / 2);
}

void GIFPreviewWindowController::buildActionBar() {
    EditorSession* s = session_.get();
    normalControls_ = new QWidget(actionBar_);
    normalControls_->setObjectName("preview.mainRow");
    auto* row = new QHBoxLayout(normalControls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(button(normalControls_, "preview.button.copy", "Copy", "white", [s] { s->copyAction(); }));
    saveButton_ =
        button(normalControls_, "preview.button.save", "Save\u2026", "white", [s] { s->saveAction(); });
    row->addWidget(saveButton_);
    row->addWidget(
        button(normalControls_, "preview.button.share", "Share\u2026", "white", [s] { s->shareAction(); }));
    trimButton_ =
        button(normalControls_, "preview.button.trim", "Trim\u2026", "white", [s] { s->enterTrimMode(); });
    framesButton_ = button(normalControls_, "preview.button.frames", "Frames\u2026", "white",
                           [s] { s->enterFrameMode(); });
    cropButton_ =
        button(normalControls_, "preview.button.crop", "Crop\u2026", "white", [s] { s->enterCropMode(); });
    row->addWidget(trimButton_);
    row->addWidget(framesButton_);
    row->addWidget(cropButton_);
    row->addWidget(button(normalControls_, "preview.button.append", "Append\u2026", "white",
                          [s] { s->appendAction(); }));
    row->addWidget(
        button(normalControls_, "preview.button.discard", "Discard", "#ff453a", [s] { s->discardAction(); }));
    // Decided once, for the recording the editor opened with.
    trimButton_->setVisible(s->offersFrameModes());
    framesButton_->setVisible(s->offersFrameModes());
    normalControls_->adjustSize();

    historyControls_ = new QWidget(actionBar_);
    historyControls_->setObjectName("preview.historyRow");
    auto* history = new QHBoxLayout(historyControls_);
    history->setContentsMargins(0, 0, 0, 0);
    history->setSpacing(4);
    auto makeHistoryButton = [&](const char* key, const char* english, const char* glyph,
                                 std::function<void()> act) {
        auto* b = new HistoryButton(historyControls_);
        b->setObjectName(key);
        b->setText(QString::fromUtf8(glyph));
        b->setAccessibleName(text(key, english));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setStyleSheet(QString("QToolButton { color: white; ") + kFocusRing +
                         " border-radius: 4px; font-size: 15px; } QToolButton" + kFocusRingShown +
                         " QToolButton:disabled { color: rgba(255,255,255,70); }");
        QObject::connect(b, &QToolButton::clicked, b, [act = std::move(act)] { act(); });
        history->addWidget(b);
        return b;
    };
    undoButton_ = makeHistoryButton("preview.accessibility.undo", "Undo", "\u21B6", [s] { s->undoEdit(); });
    redoButton_ = makeHistoryButton("preview.accessibility.redo", "Redo", "\u21B7", [s] { s->redoEdit(); });
    historyControls_->adjustSize();
    historyControls_->move(8, (actionBar_->height() - historyControls_->height()) / 2);
    placeMainRow();

    // A disabled button ignores its key, and the session ignores the command while a mode is on.
    auto* undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), window_.get());
    QObject::connect(undoKey, &QShortcut::activated, undoButton_, [this] {
        if (undoButton_->isEnabled()) session_->undoEdit();
    });
    auto* redoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), window_.get());
    QObject::connect(redoKey, &QShortcut::activated, redoButton_, [this] {
        if (redoButton_->isEnabled()) session_->redoEdit();
    });
    // Escape leaves a mode as its Cancel does; in the main row it is the player's (refresh).
    escapeKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    escapeKey_->setEnabled(false);
    QObject::connect(escapeKey_, &QShortcut::activated, window_.get(), [s] {
        switch (s->mode()) {
        case EditorSession::Mode::normal:
            return;
        case EditorSession::Mode::trimming:
            return s->cancelTrim();
        case EditorSession::Mode::frames:
            return s->cancelFrames();
        case EditorSession::Mode::cropping:
            return s->cancelCrop();
        }
    });
}

void GIFPreviewWindowController::buildModeBars() {
    EditorSession* s = session_.get();
    const QRect place(12, 10, actionBar_->width() - 24, 28);

    trimControls_ = modeBar(actionBar_, "preview.trimBar");
    auto* trimRow = static_cast<QHBoxLayout*>(trimControls_->layout());
    trimRow->addWidget(
        button(trimControls_, "preview.button.cancel", "Cancel", "white", [s] { s->cancelTrim(); }));
    trimBar_ = new TrimBarWidget(s->trimBar(), trimControls_);
    trimBar_->onChange = [s](const TrimBarModel::Change& change) { s->handleTrimChange(change); };
    trimRow->addWidget(trimBar_, 1);
    trimLabel_ = monoLabel(trimControls_, "preview.label.trim");
    trimRow->addWidget(trimLabel_);
    trimRow->addWidget(
        button(trimControls_, "preview.button.apply", "Apply", "#0a84ff", [s] { s->applyTrim(); }));
    trimControls_->setGeometry(place);

    frameControls_ = modeBar(actionBar_, "preview.frameBar");
    auto* frameRow = static_cast<QHBoxLayout*>(frameControls_->layout());
    frameRow->addWidget(
        button(frameControls_, "preview.button.cancel", "Cancel", "white", [s] { s->cancelFrames(); }));
    frameScrubber_ = new FrameScrubberWidget(s->frameScrubber(), frameControls_);
    frameScrubber_->onScrub = [s](int64_t position) { s->scrubTo(position); };
    frameRow->addWidget(frameScrubber_, 1);
    frameLabel_ = monoLabel(frameControls_, "preview.label.frames");
    frameRow->addWidget(frameLabel_);
    rangeButton_ = button(frameControls_, "preview.button.removeRange", "Remove Range\u2026", "white",
                          [s] { s->removeRangeAction(); });
    frameRow->addWidget(rangeButton_);
    deleteButton_ = button(frameControls_, "preview.button.delete", "Delete Frame", "#ff453a",
                           [s] { s->deleteCurrentFrame(); });
    frameRow->addWidget(deleteButton_);
    frameRow->addWidget(
        button(frameControls_, "preview.button.apply", "Apply", "#0a84ff", [s] { s->applyFrames(); }));
    frameControls_->setGeometry(place);

    cropControls_ = modeBar(actionBar_, "preview.cropBar");
    auto* cropRow = static_cast<QHBoxLayout*>(cropControls_->layout());
    cropRow->addWidget(
        button(cropControls_, "preview.button.cancel", "Cancel", "white", [s] { s->cancelCrop(); }));
    cropRow->addStretch(1);
    cropLabel_ = monoLabel(cropControls_, "preview.label.crop");
    cropLabel_->setAlignment(Qt::AlignCenter);
    cropRow->addWidget(cropLabel_);
    cropRow->addStretch(1);
    cropRow->addWidget(
        button(cropControls_, "preview.button.apply", "Apply", "#0a84ff", [s] { s->applyCrop(); }));
    cropControls_->setGeometry(place);
}

// Left to right as the bar shows them: the player, Undo, Redo, the main row, then each mode
// bar's buttons and control (only the shown bar's are reached). The crop selection, which lies
// over the player, comes after its bar's Cancel, where the other modes have their control.
void GIFPreviewWindowController::orderFocusChain() {
    std::vector<QWidget*> chain{player_, undoButton_, redoButton_};
    for (QWidget* bar : {normalControls_, trimControls_, frameControls_, cropControls_}) {
        if (!bar) continue;
        for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!(w->focusPolicy() & Qt::TabFocus)) continue;
            chain.push_back(w);
            if (bar == cropControls_ && cropOverlay_ &&
                chain.back() == cropControls_->findChild<QAbstractButton*>())
                chain.push_back(cropOverlay_);
        }
    }
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// The bar a mode shows (the main row in normal mode).
QWidget* GIFPreviewWindowController::barFor(EditorSession::Mode mode) const {
    switch (mode) {
    case EditorSession::Mode::normal:
        return normalControls_;
    case EditorSession::Mode::trimming:
        return trimControls_;
    case EditorSession::Mode::frames:
        return frameControls_;
    case EditorSession::Mode::cropping:
        return cropControls_;
    }
    return normalControls_;
}

// What the keys work in a mode: its drawn control (the player in the main row).
QWidget* GIFPreviewWindowController::controlFor(EditorSession::Mode mode) const {
    switch (mode) {
    case EditorSession::Mode::normal:
        return player_;
    case EditorSession::Mode::trimming:
        return trimBar_;
    case EditorSession::Mode::frames:
        return frameScrubber_;
    case EditorSession::Mode::cropping:
        return cropOverlay_;
    }
    return player_;
}

QWidget* GIFPreviewWindowController::returnFocusFrom(EditorSession::Mode left) const {
    QWidget* opener = left == EditorSession::Mode::trimming ? trimButton_
                      : left == EditorSession::Mode::frames ? framesButton_
                                                            : cropButton_;
    // The player draws no focus ring: a keyboard user would see the focus nowhere.
    for (QWidget* w : {opener, static_cast<QWidget*>(cropButton_)})
        if (w->isVisibleTo(window_.get()) && w->isEnabled()) return w;
    return player_;
}

// The crop overlay lies over the player exactly while cropping.
void GIFPreviewWindowController::placeCropOverlay() {
    CropModel* crop = session_->cropModel();
    if (crop == cropModel_) return;
    delete cropOverlay_;
    cropOverlay_ = nullptr;
    cropModel_ = crop;
    if (crop) {
        cropOverlay_ = new CropOverlayWidget(*crop, window_.get());
        cropOverlay_->onChange = [this](Size size) { session_->cropSizeChanged(size); };
        cropOverlay_->setGeometry(player_->geometry());
        cropOverlay_->show();
        cropOverlay_->raise();
        orderFocusChain();
    }
}

void GIFPreviewWindowController::refresh() {
    if (closed_) return;
    EditorSession& s = *session_;
    using Mode = EditorSession::Mode;
    // The bars draw the session's models in place, which every adopted edit renews: repaint them.
    for (QWidget* bar : {trimControls_, frameControls_})
        bar->update();
    const Mode mode = s.mode();
    // A button that starts or ends a mode hides with its bar: the focus it had moves to what the
    // keys work in the mode that comes (its control; back in the main row, the button that opened
    // the mode left, which shows the focus), rather than wherever hiding would drop it. An applied edit turns
    // the bar off while it is written, which takes the focus from its Apply: none left in the window comes
    // back the same way.
    QWidget* focus = window_->focusWidget();
    const bool focusLeaves = mode != shownMode_ && (!focus || barFor(shownMode_)->isAncestorOf(focus) ||
                                                    historyControls_->isAncestorOf(focus) ||
                                                    (cropOverlay_ && focus == cropOverlay_));
    const Mode left = shownMode_;
    shownMode_ = mode;
    normalControls_->setVisible(mode == Mode::normal);
    historyControls_->setVisible(mode == Mode::normal);
    trimControls_->setVisible(mode == Mode::trimming);
    frameControls_->setVisible(mode == Mode::frames);
    cropControls_->setVisible(mode == Mode::cropping);
    for (QWidget* bar : {trimControls_, frameControls_, cropControls_})
        bar->setEnabled(s.modeBarEnabled());
    undoButton_->setEnabled(s.undoEnabled());
    redoButton_->setEnabled(s.redoEnabled());
    for (auto* b : normalControls_->findChildren<QPushButton*>())
        b->setEnabled(!s.isSaving());
    // A recording of one frame has nothing to trim or remove: its buttons say so.
    for (auto* b : {trimButton_, framesButton_})
        b->setEnabled(!s.isSaving() && s.frameCount() > 1);
    escapeKey_->setEnabled(mode != Mode::normal);
    saveButton_->setText(s.isSaving() ? text("preview.button.saving", "Saving\u2026")
                                      : text("preview.button.save", "Save\u2026"));
    const QString label = QString::fromStdString(s.label());
    if (mode == Mode::trimming) trimLabel_->setText(label);
    if (mode == Mode::frames) {
        frameLabel_->setText(label);
        frameScrubber_->refresh();
        rangeButton_->setText(s.rangeAnchor() ? text("preview.button.removeToHere", "Remove to Here")
                                              : text("preview.button.removeRange", "Remove Range\u2026"));
        rangeButton_->setObjectName(s.rangeAnchor() ? "preview.button.removeToHere"
                                                    : "preview.button.removeRange");
        rangeButton_->setEnabled(s.frameButtonsEnabled() && s.modeBarEnabled());
        deleteButton_->setEnabled(s.frameButtonsEnabled() && s.modeBarEnabled());
    }
    if (mode == Mode::cropping) cropLabel_->setText(label);
    placeCropOverlay();
    if (cropOverlay_) cropOverlay_->setEnabled(s.modeBarEnabled());
    if (focusLeaves) {
        QWidget* next = mode == Mode::normal ? returnFocusFrom(left) : controlFor(mode);
        (next ? next : player_)->setFocus(Qt::TabFocusReason);
    }
    trace("changed");
}

void GIFPreviewWindowController::trace(const char* state) {
    EditorSession& s = *session_;
    nlohmann::json fields = {{"path", s.currentFile().string()}, {"frames", s.frameCount()},
                             {"mode", modeName(s.mode())},       {"label", s.label()},
                             {"undo", s.undoEnabled()},          {"redo", s.redoEnabled()}};
    const std::string key = fields.dump();
    if (std::string_view(state) == "changed" && key == lastTrace_) return;
    lastTrace_ = key;
    fields["state"] = state;
    Trace::record("editor", std::move(fields));
}

void GIFPreviewWindowController::show() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window_->move(available.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The keys start with the player (Space plays and pauses); Tab goes on to the buttons.
    player_->setFocus(Qt::ActiveWindowFocusReason);
    trace("opened");
}

void GIFPreviewWindowController::installPlayer(const GIFFile& file) {
    GIFPlayerView* old = player_;
    const bool hadFocus = old && old->hasFocus();
    if (old) old->stopPlayback();
    player_ = new GIFPlayerView(file, window_.get());
    player_->setObjectName("preview.accessibility.content");
    player_->setAccessibleName(text("preview.accessibility.content", "GIF preview"));
    player_->setGeometry(0, 0, window_->width(), playerHeight_);
    player_->show();
    player_->stackUnder(actionBar_);
    if (cropOverlay_) cropOverlay_->raise();
    // The new player takes the old one's place in the focus chain, and its focus.
    if (old) orderFocusChain();
    if (hadFocus) player_->setFocus(Qt::OtherFocusReason);
    delete old;
}

void GIFPreviewWindowController::showFrame(std::size_t index) {
    if (player_) player_->seekToFrame(static_cast<long long>(index));
}

void GIFPreviewWindowController::startPlayback() {
    if (player_) player_->startPlayback();
}

void GIFPreviewWindowController::stopPlayback() {
    if (player_) player_->stopPlayback();
}

void GIFPreviewWindowController::hideWindow() {
    window_->hide();
}

void GIFPreviewWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void GIFPreviewWindowController::closeWindow() {
    window_->close();
}

Rect GIFPreviewWindowController::shareAnchor() const {
    const QRect content(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    return {double(content.x()), double(content.y()), double(content.width()), double(content.height())};
}

void GIFPreviewWindowController::changed() {
    refresh();
}

void GIFPreviewWindowController::windowClosed() {
    if (closed_) return;
    trace("closed");
    closed_ = true;
    session_->windowClosed();
    if (onClosed_) onClosed_();
}

} // namespace movlark
