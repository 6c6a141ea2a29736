#pragma once

#include "About/FeedbackForm.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace movlark {

class SegmentedControl;

// The feedback window: a fixed 420 × 400 form (category, message, optional e-mail, the log
// folder button) whose Send posts the message to the vendor's feedback receiver. A success
// closes this window 1.5 s later; an error is shown in red and Send is offered again. A reply
// that arrives after the window is gone is dropped.
class FeedbackWindow : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackWindow(QWidget* parent = nullptr);

    FeedbackForm& form() { return form_; }
    // Sends as if Send had been pressed (when Send is enabled).
    void send();

    // Called when a success has closed this window (the controller empties its slot).
    std::function<void(FeedbackWindow*)> onClosedAfterSuccess;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setState(FeedbackForm::SendState state);
    void render();

    FeedbackForm form_;
    SegmentedControl* categories_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* send_ = nullptr;
    bool updatingMessage_ = false;
};

} // namespace movlark
