#pragma once

#include "Permissions/PermissionPresenter.hpp"

#include <QPointer>
#include <QWidget>

namespace movlark {

// The Qt side of the permission code: the floating permission panel (a tool window that stays on
// top), the permission-required alert (a QMessageBox), the splash through SplashWindowController
// and the restart through RestartHandOff. Calls from another thread are run on the GUI thread
// and waited for, except by a caller whose current task is cancelled while its call still waits
// its turn (a worker joined at quit, when the GUI thread runs no more events): that call is
// dropped. The object lives on the GUI thread.
class QtPermissionPresenter : public PermissionPresenter {
public:
    QtPermissionPresenter();
    ~QtPermissionPresenter() override;

    bool showPanel(const std::string& title, const std::string& message) override;
    bool isPanelVisible() override;
    void closePanel() override;
    AlertChoice runAlert(const std::string& title, const std::string& message,
                         const std::string& openSettings, const std::string& restart,
                         const std::string& cancel) override;
    bool splashWindowExists() override;
    void bringSplashForward() override;
    void closeSplash() override;
    bool restartApplication() override;

    // Gives PermissionManager a presenter when it has none (the application installs its own at
    // launch; this one, made once, serves code that runs without it). GUI thread, with a
    // QApplication.
    static void installShared();

    // The panel while it is up (for tests).
    QWidget* panel() const { return panel_.data(); }

private:
    QPointer<QWidget> panel_;
};

} // namespace movlark
