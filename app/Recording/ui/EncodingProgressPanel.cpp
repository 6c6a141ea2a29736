#include "Recording/ui/EncodingProgressPanel.hpp"

#include "Recording/RecordingState.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/ui/PanelWindow.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/ui/QtText.hpp"
#include "Shell/ui/ToolkitConnection.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <xcb/xcb.h>

namespace movlark {

namespace {

constexpr int kBarSteps = 1000;

QScreen* mainQScreen() {
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.front();
}

// The main screen in the views' y-up space: it sits at the origin of that space.
std::optional<ScreenCoordinates> mainCoordinates() {
    QScreen* screen = mainQScreen();
    if (!screen) return std::nullopt;
    const QRect g = screen->geometry();
    return ScreenCoordinates(ScreenCoordinates::screenForDisplay(
        0, Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}, double(g.height()),
        screen->name().toStdString()));
}

} // namespace

EncodingProgressPanel::EncodingProgressPanel(RecordingState& state)
    : EncodingProgressPanel(ProgressPanelModel::Source{
          state.phaseObservable(), state.encodingProgressObservable(), state.encodingPassObservable(),
          state.isSavingToDiskObservable(),
          // The state outlives the panel (the controller owns both).
          [&state] { state.cancelEncoding(); }, [&state] { return state.encodingFormat(); },
          &state.quittingObservable()}) {}

EncodingProgressPanel::EncodingProgressPanel(ProgressPanelModel::Source source) {
    window_ = new PanelWindow(PanelWindow::Kind::tool, 10);
    window_->setObjectName("encodingPanel");
    window_->setAccessibleName(qs(ProgressPanelModel::panelAccessibilityLabel()));
    window_->setFixedSize(static_cast<int>(ProgressPanelModel::panelWidth),
                          static_cast<int>(ProgressPanelModel::panelHeight));

    label_ = new QLabel(window_);
    label_->setObjectName("encodingPanel.label");
    QFont font = label_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);

    cancelButton_ = new QPushButton(qs(Localizer::text("encodingPanel.cancel", "Cancel")), window_);
    cancelButton_->setObjectName("encodingPanel.cancel");
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    QFont small = cancelButton_->font();
    small.setPixelSize(11);
    cancelButton_->setFont(small);
    cancelButton_->adjustSize();

    progressBar_ = new QProgressBar(window_);
    progressBar_->setObjectName("encodingPanel.accessibility.progress");
    progressBar_->setAccessibleName(qs(ProgressPanelModel::progressAccessibilityLabel()));
    progressBar_->setRange(0, kBarSteps);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(8);

    // The layout of the panel: label 16 in and 12 down, Cancel 12 from the right centred on the
    // label, the bar 16 in on both sides and 6 under the label.
    const int width = window_->width();
    const QSize cancel = cancelButton_->sizeHint();
    const int labelHeight = QFontMetrics(font).height() + 4;
    cancelButton_->setGeometry(width - 12 - cancel.width(), 12 + labelHeight / 2 - cancel.height() / 2,
                               cancel.width(), cancel.height());
    label_->setGeometry(16, 12, cancelButton_->x() - 8 - 16, labelHeight);
    progressBar_->setGeometry(16, 12 + labelHeight + 6, width - 32, 8);

    QObject::connect(cancelButton_, &QPushButton::clicked, window_, [this] { cancelClicked(); });

    model_ =
        std::make_unique<ProgressPanelModel>(std::move(source), &EncodingProgressPanel::mainVisibleFrame);
    model_->onChanged = [this] { refresh(); };
    refresh();
}

EncodingProgressPanel::~EncodingProgressPanel() {
    model_.reset();
    delete window_;
    // An open question goes with the panel it was about.
    delete confirmation_.data();
}

QWidget* EncodingProgressPanel::window() const {
    return window_;
}

QMessageBox* EncodingProgressPanel::confirmation() const {
    return confirmation_.data();
}

std::optional<Rect> EncodingProgressPanel::mainVisibleFrame() {
    QScreen* screen = mainQScreen();
    std::optional<ScreenCoordinates> coordinates = mainCoordinates();
    if (!screen || !coordinates) return std::nullopt;
    const QRect a = screen->availableGeometry();
    return coordinates->rootToView(Rect{double(a.x()), double(a.y()), double(a.width()), double(a.height())});
}

void EncodingProgressPanel::refresh() {
    const ProgressPanelModel::View& view = model_->view();
    label_->setText(qs(view.label));
    if (view.barIndeterminate) {
        progressBar_->setRange(0, 0);
    } else {
        progressBar_->setRange(0, kBarSteps);
        progressBar_->setValue(static_cast<int>(view.barValue * kBarSteps));
    }
    progressBar_->setAccessibleDescription(qs(view.barAccessibilityValue));
    cancelButton_->setEnabled(view.cancelEnabled);
    // The question goes with the encoding it was about: once it has ended (or the save step has
    // begun) its Discard would do nothing, so the dialog does not wait for an answer.
    if ((!view.visible || !view.cancelEnabled) && confirmation_) confirmation_->reject();
    if (!view.visible) {
        window_->hide();
        return;
    }
    // Placed and raised as it appears; a progress step only changes the texts.
    if (window_->isVisible()) return;
    if (std::optional<ScreenCoordinates> coordinates = mainCoordinates()) {
        const Rect root = coordinates->viewToRoot(Rect{
            view.origin.x, view.origin.y, ProgressPanelModel::panelWidth, ProgressPanelModel::panelHeight});
        window_->move(static_cast<int>(root.x), static_cast<int>(root.y));
    }
    window_->show();
    window_->raise();
}

void EncodingProgressPanel::closeConfirmation() {
    if (!confirmation_) return;
    confirmation_->reject();
    // The unmap would wait in the connection's buffer until the event loop runs again.
    if (xcb_connection_t* connection = toolkitConnection()) xcb_flush(connection);
}

void EncodingProgressPanel::cancelClicked() {
    if (!model_->shouldConfirmCancel() || !model_->view().cancelEnabled) return;
    if (confirmation_) {
        // Asked again (the shortcut once more): the open question comes to the front.
        confirmation_->raise();
        confirmation_->activateWindow();
        return;
    }
    // Asked without a loop of its own: the encoding goes on meanwhile and the panel may go
    // before the answer comes. A dialog of the panel's own, kept above like it: a plain dialog
    // opened under the stay-on-top panel, its buttons covered for the whole encoding.
    auto* box = new QMessageBox(QMessageBox::Warning, qs(ProgressPanelModel::confirmTitle()),
                                qs(ProgressPanelModel::confirmTitle()), QMessageBox::NoButton, window_,
                                Qt::Dialog | Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("encodingPanel.cancelConfirm");
    box->setInformativeText(qs(ProgressPanelModel::confirmMessage()));
    QPushButton* keep = box->addButton(qs(ProgressPanelModel::keepEncodingTitle()), QMessageBox::RejectRole);
    keep->setObjectName("encodingPanel.cancelConfirm.keep");
    QPushButton* discard =
        box->addButton(qs(ProgressPanelModel::discardTitle()), QMessageBox::DestructiveRole);
    discard->setObjectName("encodingPanel.cancelConfirm.discard");
    box->setEscapeButton(keep);
    box->setDefaultButton(keep);
    confirmation_ = box;
    // The panel's window is the context: once the panel has gone the answer reaches nobody.
    QObject::connect(box, &QDialog::finished, window_, [this, box, discard] {
        const bool discardChosen = box->clickedButton() == discard;
        confirmation_ = nullptr;
        // Cancelling an encoding that finished meanwhile does nothing.
        if (discardChosen) model_->discard();
    });
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace movlark
