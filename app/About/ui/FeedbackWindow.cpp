/*
 * Keeps a FeedbackForm and the widgets over it in step: edits are written into form_, and render()
 * derives the Send button and the status line from it. send() takes a request from the form, posts
 * it from a detached thread and brings the outcome back through QtMainExecutor to setState(). That
 * method stores the new state, shows it, has it announced and, after a success, schedules the
 * close.
 */
#include "About/ui/FeedbackWindow.hpp"

#include "Accessibility/Announcer.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Settings/ui/LogReveal.hpp"
#include "Settings/ui/SegmentedControl.hpp"
#include "Settings/ui/SettingsWidgets.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <thread>

namespace movlark {

namespace {

QString t(std::string_view key, std::string_view english) { return SettingsWidgets::text(key, english); }

} // namespace

// CustomizeWindowHint drops the default decorations, so only the title and the close button are
// asked for; a window of fixed size has no use for a maximise button.
FeedbackWindow::FeedbackWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("feedbackWindow");
    setWindowTitle(t("feedback.window.title", "Send Feedback"));
    setFixedSize(420, 400);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(t("feedback.title", "Send Feedback"));
    title->setObjectName("feedback.title");
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    std::vector<SegmentedControl::Segment> segments;
    // Segments are added in the order of allCases, which lets the handler below turn a segment's
    // index straight back into a category.
    for (FeedbackCategory category : FeedbackCategories::allCases)
        segments.push_back({"feedback.category." + std::string(FeedbackCategories::rawValue(category)),
                            QString::fromStdString(FeedbackCategories::label(category))});
    categories_ = new SegmentedControl(segments);
    categories_->setObjectName("feedback.category");
    categories_->setAccessibleName(t("feedback.accessibility.categoryLabel", "Feedback type"));
    column->addWidget(categories_);
    connect(categories_, &SegmentedControl::activated, this, [this](int index) {
        form_.setCategory(FeedbackCategories::allCases[std::size_t(index)]);
        // setPlainText() emits textChanged. The flag keeps that handler from writing the text back
        // into form_ and rendering an extra time; the render() below covers the change.
        updatingMessage_ = true;
        message_->setPlainText(QString::fromStdString(form_.message));
        updatingMessage_ = false;
        render();
    });

    message_ = new QPlainTextEdit;
    message_->setObjectName("feedback.message");
    message_->setMinimumHeight(120);
    message_->setAccessibleName(t("feedback.accessibility.messageLabel", "Feedback message"));
    // Tab moves to the next field instead of entering a tab character, so the form can be walked
    // through by keyboard.
    message_->setTabChangesFocus(true);
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        if (updatingMessage_) return;
        form_.message = message_->toPlainText().toStdString();
        render();
    });
    column->addWidget(message_, 1);

    email_ = new QLineEdit;
    email_->setObjectName("feedback.email");
    email_->setPlaceholderText(t("feedback.emailPlaceholder", "Email (optional)"));
    email_->setAccessibleDescription(
        t("feedback.accessibility.emailHint", "Provide your email if you would like a follow-up response"));
    connect(email_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.email = text.toStdString(); });
    column->addWidget(email_);

    auto* disclaimer = new QLabel(t("feedback.disclaimer", "Your feedback is sent to a private repo. Email is "
                                                           "optional and only used if we need to follow up."));
    disclaimer->setObjectName("feedback.disclaimer");
    disclaimer->setWordWrap(true);
    QFont caption = disclaimer->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    disclaimer->setFont(caption);
    disclaimer->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(disclaimer);

    auto* logs = new QPushButton(
        QIcon::fromTheme("document-open-folder", style()->standardIcon(QStyle::SP_DirOpenIcon)),
        t("feedback.button.openLogs", "Open Logs in File Manager"));
    logs->setObjectName("feedback.button.openLogs");
    logs->setFlat(true);
    logs->setAutoDefault(false);
    logs->setToolTip(t("feedback.help.openLogs", "Reveal Movlark's diagnostic logs to attach when reporting a bug."));
    connect(logs, &QPushButton::clicked, this, [] { LogReveal::openLogInFileManager("analytics.log"); });
    column->addWidget(logs, 0, Qt::AlignLeft);

    auto* bottom = new QHBoxLayout;
    status_ = new QLabel;
    status_->setObjectName("feedback.status");
    status_->setWordWrap(true);
    // Room for two lines and 4 pixels more: a line spacing of 17 gives 38. A long error therefore
    // cannot take height from the message box in this fixed-size window.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 4);
    bottom->addWidget(status_, 1);
    auto* cancel = new QPushButton(t("feedback.button.cancel", "Cancel"));
    cancel->setObjectName("feedback.button.cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    send_ = new QPushButton(t("feedback.button.send", "Send"));
    send_->setObjectName("feedback.button.send");
    send_->setDefault(true);
    send_->setAccessibleDescription(t("feedback.accessibility.sendHint", "Sends your feedback message"));
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    bottom->addWidget(cancel);
    bottom->addWidget(send_);
    column->addLayout(bottom);
    render();
}

// This is a plain QWidget, without QDialog's handling of Escape and the default button, so both
// keys are dealt with here. Return in the message box belongs to the text; in the e-mail field it
// arrives here because QLineEdit passes it on to its parent.
void FeedbackWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !message_->hasFocus()) {
        send();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FeedbackWindow::send() {
    // Checked here too, since Return and outside callers reach this without passing the button's
    // enabled state.
    if (!form_.canSend()) return;
    std::optional<HttpRequest> request = form_.beginSend();
    // Shows the state beginSend() left in the form before the request goes out. Without a request
    // there is no reply to wait for, and that state stands.
    setState(form_.sendState);
    if (!request) return;
    QPointer<FeedbackWindow> self(this);
    // HttpClient::send() returns only with its result, so it runs on a thread of its own to keep
    // the window responsive. The thread carries the QPointer but does not look at it; whether the
    // window still exists is tested in the posted task.
    std::thread([self, request = std::move(*request)] {
        HttpResponse response = HttpClient::send(request);
        FeedbackForm::SendState state = FeedbackForm::stateForReply(response);
        QtMainExecutor::shared().post([self, state] {
            if (self) self->setState(state);
        });
    }).detach();
}

void FeedbackWindow::setState(FeedbackForm::SendState state) {
    // send() passes in the form's own state, so comparison alone would miss an error set by
    // beginSend(). Error and success therefore count as changed every time, which also gets a
    // second, identical error announced.
    const bool changed = !(state == form_.sendState) || state.kind == FeedbackForm::SendState::Kind::error ||
                         state.kind == FeedbackForm::SendState::Kind::success;
    form_.sendState = std::move(state);
    render();
    if (changed) {
        if (std::optional<std::string> text = FeedbackForm::announcement(form_.sendState))
            Announcer::shared().announce(*text, AnnouncementPriority::high);
    }
    if (form_.sendState.kind == FeedbackForm::SendState::Kind::success) {
        // Only the window that sent closes: a newer window in the slot is the user's fresh form.
        QPointer<FeedbackWindow> self(this);
        // close() only hides the window, as delete-on-close is not set here, so `self` still holds
        // for the callback. If the window is deleted during the wait, the pointer is null and the
        // task does nothing.
        QtMainExecutor::shared().postAfter(1.5, [self] {
            if (!self) return;
            self->close();
            if (self->onClosedAfterSuccess) self->onClosedAfterSuccess(self);
        });
    }
}

void FeedbackWindow::render() {
    send_->setEnabled(form_.canSend());
    using Kind = FeedbackForm::SendState::Kind;
    // A colour set earlier stays in the palette through idle and sending, where the empty text
    // keeps it from showing; success and error each set their own.
    QPalette colors = status_->palette();
    switch (form_.sendState.kind) {
    case Kind::idle:
    case Kind::sending:
        status_->clear();
        break;
    case Kind::success:
        status_->setText("\u2714 " + t("feedback.success", "Sent! Thank you."));
        colors.setColor(QPalette::WindowText, QColor(0x28, 0xa7, 0x45));
        break;
    case Kind::error:
        status_->setText("\u26A0 " + QString::fromStdString(form_.sendState.text));
        colors.setColor(QPalette::WindowText, QColor(0xd7, 0x3a, 0x49));
        break;
    }
    status_->setPalette(colors);
}

} // namespace movlark
