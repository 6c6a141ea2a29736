/*
 * Lays out a row of three equally stretched buttons and ties each to one trigger of the
 * RecordingState it is given. A local helper builds each button from a title, a symbol, a hint and
 * an action, and a click runs that action directly. The view keeps no state of its own, so nothing
 * here follows the phase of a recording.
 */
#include "Library/ui/CaptureActionsView.hpp"

#include "Shell/Localizer.hpp"
#include "Recording/RecordingState.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>

namespace movlark {

namespace {

// The face is a column of two child labels, symbol above title, while the button's own text stays
// empty. Assistive tools therefore get the title through the accessible name. `titleKey` serves
// both as lookup key and as objectName, so changing it changes both.
QPushButton* makeButton(const char* titleKey, const char* title, QStyle::StandardPixmap symbol,
                        const char* hintKey, const char* hint, std::function<void()> action,
                        QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(titleKey);
    const QString titleText = QString::fromStdString(Localizer::text(titleKey, title));
    const QString hintText = QString::fromStdString(Localizer::text(hintKey, hint));
    button->setAccessibleName(titleText);
    button->setAccessibleDescription(hintText);
    button->setToolTip(hintText);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(button);
    stack->setContentsMargins(8, 14, 8, 14);
    stack->setSpacing(6);
    auto* icon = new QLabel(button);
    // Every symbol drawn in the same 24-point box, so the three buttons come out alike.
    icon->setPixmap(button->style()->standardIcon(symbol).pixmap(24, 24).scaled(24, 24, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation));
    icon->setFixedHeight(24);
    icon->setAlignment(Qt::AlignCenter);
    auto* label = new QLabel(titleText, button);
    label->setAlignment(Qt::AlignCenter);
    // The labels cover much of the button; with the mouse passing through them, hover and presses
    // land on the button itself.
    for (QLabel* part : {icon, label})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(icon);
    stack->addWidget(label);
    // QPushButton takes its size hint from its own text and icon, not from a layout inside it, so
    // the height comes from the stack, once both labels are in.
    button->setFixedHeight(stack->sizeHint().height());
    QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    return button;
}

} // namespace

CaptureActionsView::CaptureActionsView(RecordingState& recordingState, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The actions copy this pointer, so the RecordingState must outlive the buttons.
    RecordingState* state = &recordingState;
    row->addWidget(makeButton(
                       "home.capture.region", "Record Region", QStyle::SP_TitleBarNormalButton,
                       "home.capture.region.hint", "Drag to select an area of the screen to record",
                       [state] { state->handleHotkeyTrigger(); }, this),
                   1);
    row->addWidget(makeButton(
                       "home.capture.window", "Record Window", QStyle::SP_TitleBarMaxButton,
                       "home.capture.window.hint", "Pick a window to record",
                       [state] { state->handleWindowTrigger(); }, this),
                   1);
    row->addWidget(makeButton(
                       "home.capture.fullScreen", "Record Screen", QStyle::SP_ComputerIcon,
                       "home.capture.fullScreen.hint", "Record the entire screen",
                       [state] { state->handleFullScreenTrigger(); }, this),
                   1);
}

} // namespace movlark
