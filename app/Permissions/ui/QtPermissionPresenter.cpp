#include "Permissions/ui/QtPermissionPresenter.hpp"

#include "Shell/RestartHandOff.hpp"
#include "Permissions/ui/SplashWindowController.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Permissions/PermissionManager.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace movlark {

namespace {

// One call handed to the GUI thread: it runs there unless its caller gave it up while queued.
struct GuiCall {
    enum class State { queued, running, done, dropped };
    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::queued;
};

// Runs `work` on the GUI thread, at once when already there, and waits for it; true once it has
// run. A caller whose current task (CurrentTask) is cancelled while the work is still queued gives
// it up: the work never runs and this is false. Whoever joins a worker stops it first (the
// recording workers' owner does, at quit), and once the event loop has ended the GUI thread runs
// nothing more: waiting on would hold up the join, and the quit, for ever. Work that has started
// is always waited for; it ends on the GUI thread.
bool runOnGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    using State = GuiCall::State;
    auto call = std::make_shared<GuiCall>();
    // `work` lives on the caller's stack: the GUI side touches it only while the caller waits.
    QMetaObject::invokeMethod(
        app,
        [call, &work] {
            {
                std::lock_guard lock(call->mutex);
                if (call->state == State::dropped) return;
                call->state = State::running;
            }
            work();
            {
                std::lock_guard lock(call->mutex);
                call->state = State::done;
            }
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    call->changed.wait(lock, CurrentTask::token(), [&] { return call->state == State::done; });
    if (call->state == State::queued) {
        call->state = State::dropped;
        return false;
    }
    call->changed.wait(lock, [&] { return call->state == State::done; });
    return true;
}

template <class Work> void onGuiThread(Work work) {
    static_assert(std::is_void_v<std::invoke_result_t<Work&>>);
    runOnGuiThread(work);
}

// The work's result, or `dropped` when a cancelled caller gave the work up.
template <class Result, class Work> Result onGuiThread(Result dropped, Work work) {
    std::optional<Result> result;
    if (!runOnGuiThread([&] { result = work(); })) return dropped;
    return *result;
}

} // namespace

QtPermissionPresenter::QtPermissionPresenter() = default;

void QtPermissionPresenter::installShared() {
    if (PermissionManager::presenter()) return;
    static QtPermissionPresenter shared;
    PermissionManager::setPresenter(&shared);
}

QtPermissionPresenter::~QtPermissionPresenter() {
    // The shared one ends after the application: widgets may no longer be touched then.
    if (QCoreApplication::instance()) delete panel_.data();
}

bool QtPermissionPresenter::showPanel(const std::string& title, const std::string& message) {
    return onGuiThread(false, [&] {
        delete panel_.data();
        auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                               Qt::WindowCloseButtonHint);
        panel->setObjectName("permissionPanel");
        panel->setWindowTitle(QString::fromStdString(title));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* label = new QLabel(QString::fromStdString(message), panel);
        label->setObjectName("permission.panel.message");
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPointSizeF(13);
        label->setFont(font);
        layout->addWidget(label);
        panel->setFixedWidth(360);
        panel->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            panel->move(area.center() - QPoint(panel->width() / 2, panel->height() / 2));
        }
        panel->show();
        panel->raise();
        panel->activateWindow();
        panel_ = panel;
        return true;
    });
}

bool QtPermissionPresenter::isPanelVisible() {
    return onGuiThread(false, [&] { return panel_ && panel_->isVisible(); });
}

void QtPermissionPresenter::closePanel() {
    onGuiThread([&] {
        if (!panel_) return;
        panel_->close();
        panel_->deleteLater();
        panel_ = nullptr;
    });
}

PermissionPresenter::AlertChoice QtPermissionPresenter::runAlert(const std::string& title,
                                                                 const std::string& message,
                                                                 const std::string& openSettings,
                                                                 const std::string& restart,
                                                                 const std::string& cancel) {
    return onGuiThread(AlertChoice::cancel, [&] {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title));
        box.setObjectName("permissionAlert");
        box.setInformativeText(QString::fromStdString(message));
        QAbstractButton* open = box.addButton(QString::fromStdString(openSettings), QMessageBox::AcceptRole);
        open->setObjectName("permission.alert.openSettings");
        QAbstractButton* again = box.addButton(QString::fromStdString(restart), QMessageBox::ActionRole);
        again->setObjectName("permission.alert.restart");
        QAbstractButton* no = box.addButton(QString::fromStdString(cancel), QMessageBox::RejectRole);
        no->setObjectName("permission.alert.cancel");
        box.setDefaultButton(static_cast<QPushButton*>(open));
        box.setEscapeButton(no);
        box.raise();
        box.activateWindow();
        box.exec();
        QAbstractButton* chosen = box.clickedButton();
        if (chosen == open) return AlertChoice::openSettings;
        if (chosen == again) return AlertChoice::restart;
        return AlertChoice::cancel;
    });
}

bool QtPermissionPresenter::splashWindowExists() {
    return onGuiThread(false, [] { return SplashWindowController::window() != nullptr; });
}

void QtPermissionPresenter::bringSplashForward() {
    onGuiThread([] { SplashWindowController::bringForward(); });
}

void QtPermissionPresenter::closeSplash() {
    onGuiThread([] { SplashWindowController::closeWithoutAnimation(); });
}

bool QtPermissionPresenter::restartApplication() {
    return onGuiThread(false, [] { return RestartHandOff::restart(); });
}

} // namespace movlark
