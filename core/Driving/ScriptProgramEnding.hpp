#pragma once

#include "Driving/ApplicationCatalog.hpp"
#include "Driving/DialogButtonPresser.hpp"
#include "Driving/X11WindowManager.hpp"

#include <sys/types.h>

#include <cstdint>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace movlark {

// A program the window manager started for a script: clean-up ends it with everything it started.
struct ScriptProgram {
    std::string appName; // as the script named it
    pid_t pid = 0;
};

// The titles applications give the button of their close dialog that closes without keeping the
// unsaved changes ("Don't Save", "Close without Saving", "Discard", …), compared without regard to
// case. Never a title that could mean anything else ("No" answers other questions too).
const std::vector<std::string>& discardButtonTitles();

// Ends `programs` the way a person would, and only then by signal: their windows are asked to
// close (_NET_CLOSE_WINDOW, which the window manager turns into WM_DELETE_WINDOW); a program that
// asks whether to keep its changes gets that dialog answered with its discard button, pressed
// through `presser` as the dialog statements press buttons (the run owns the changes it typed);
// what still runs after the grace is ended with SIGTERM, then SIGKILL. A program ended by signal
// may take that for a crash and offer to restore its session at its next start, which is why the
// dialog is answered first. Blocks for at most a few graces; never fails (what goes wrong is
// logged). `handed`: windows of theirs the script was given although they are no main windows (a
// question box that is all its program shows), asked to close as main windows are.
void endScriptPrograms(const std::vector<ScriptProgram>& programs, const X11WindowManager::Seams& seams,
                       DialogButtonPresser& presser, const std::set<uint32_t>& handed);

// A window that a running instance of an application (the user's) opened for a script.
struct LentWindow {
    std::string appName; // as the script named it
    uint32_t windowID = 0;
    std::optional<int32_t> processID;
    std::optional<std::string> owner; // its WM_CLASS class when it was recorded
};

// Closes `windows` one after another, the last opened first, and leaves their application
// running. Each is asked to close; a close dialog its application then shows for it (transient
// for it, asking whether to keep the text the run typed) is answered with its discard button, as
// the run's own programs' dialogs are, and the next window is asked only once this one is gone:
// an editor asked to close several windows at once shows their dialogs together, and one of
// several dialogs cannot be told from one about the user's own documents. A dialog shown while
// the application shows another is left for the user, as is a dialog without a discard button.
// A window that is gone, or no longer the one recorded (window ids are reused), is not closed;
// one of an unknown process is closed without a look for its dialog. Blocks for at most the
// seams' close grace a window (twice that for one whose dialog was answered); never fails (what
// goes wrong is logged, as is a window that stays open).
void closeLentWindows(const std::vector<LentWindow>& windows, const X11WindowManager::Seams& seams,
                      DialogButtonPresser& presser);

// After a launch for `name` failed, closes what the running instance it was handed to (the user's
// editor) opened for it, as closeLentWindows does, the newest first: the main windows of the
// application (those `target` matches, or that carry the started program's name, which windows
// the run cannot tell by their class do) that are not in `before` and that none of `launched`
// shows. The windows in `before`, and every other program's, are never touched. Never fails.
void closeWindowsOpenedMeanwhile(const std::string& name, const ApplicationCatalog::Target& target,
                                 const std::set<uint32_t>& before, const std::vector<pid_t>& launched,
                                 const X11WindowManager::Seams& seams, DialogButtonPresser& presser);

} // namespace movlark
