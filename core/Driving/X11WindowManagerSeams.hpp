#pragma once

#include <string>

// The real forms of X11WindowManager's seams that reach beyond the X display.
namespace movlark::wmseams {

// Waits on the monotonic clock; throws CancellationError when the current task is cancelled
// before or during the wait.
void monotonicSleep(double seconds);
// Asks the file manager to show a folder URI (org.freedesktop.FileManager1.ShowFolders on the
// session bus); throws ScriptError when nobody answers.
void showFolderOverDBus(const std::string& uri);
// file:// URI of $HOME, else of the user's home from the password database.
std::string homeFolderURI();

} // namespace movlark::wmseams
