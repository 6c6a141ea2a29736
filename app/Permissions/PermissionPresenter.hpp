#pragma once

#include <string>

namespace movlark {

// What the permission code needs of the windowing toolkit: the short-lived permission panel, the
// permission-required alert and a look at the first-run splash. The application installs its Qt
// implementation; tests install a recording fake. Every call may come from any thread: the Qt
// implementation runs the work on the GUI thread and waits for it, unless the calling thread's
// current task (CurrentTask) is cancelled before the work has started. The work is then dropped
// and the call answers as if nothing were there: false, the alert's cancel, nothing done.
class PermissionPresenter {
public:
    enum class AlertChoice { openSettings, restart, cancel };

    virtual ~PermissionPresenter() = default;

    // Shows the floating panel (title, wrapping message) centred and in front. False when the
    // panel cannot be made; the wait then ends at once.
    virtual bool showPanel(const std::string& title, const std::string& message) = 0;
    // False once the user has closed the panel.
    virtual bool isPanelVisible() = 0;
    virtual void closePanel() = 0;

    // Runs the modal warning alert with its three buttons; returns the one chosen.
    virtual AlertChoice runAlert(const std::string& title, const std::string& message,
                                 const std::string& openSettings, const std::string& restart,
                                 const std::string& cancel) = 0;

    // The first-run splash: whether its window exists, bringing it to the front, and closing it
    // (the window goes, the splash holder is released even when there was no window).
    virtual bool splashWindowExists() = 0;
    virtual void bringSplashForward() = 0;
    virtual void closeSplash() = 0;

    // Starts a new instance and quits this one when that worked; false when it did not start.
    virtual bool restartApplication() = 0;
};

} // namespace movlark
