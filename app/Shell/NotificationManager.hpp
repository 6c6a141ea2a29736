#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Shell/NotificationBackend.hpp"
#include "Shell/UnopenedFiles.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace movlark::NotificationManager {

// The user notices of the application: finished copies and saves, recording errors and a newer
// command-line tool. Posting never fails towards the caller: a server that is missing or refuses
// leaves a "Movlark: " log line and nothing else. Main thread.

inline constexpr const char* kRevealFileCategory = "REVEAL_FILE";
inline constexpr const char* kRevealFileAction = "REVEAL_FILE_ACTION";
inline constexpr const char* kCLIUpdateCategory = "CLI_UPDATE";
inline constexpr const char* kCLIOpenSettingsAction = "CLI_OPEN_SETTINGS";

// Where notices go. The application installs the desktop's (DBusNotificationBackend::install)
// before setup(); tests install their own. Without one, notices are dropped.
void setBackend(std::shared_ptr<NotificationBackend> backend);

// What a click on a notice may do: open the settings window on the About tab, and show a file
// selected in the file manager. Unset: nothing, and Workspace::revealSelecting.
struct Responders {
    std::function<void()> openAboutSettings;
    std::function<void(const std::filesystem::path&)> reveal;
};
void setResponders(Responders responders);

// Once at launch: connects the backend and logs
// "Movlark: Notification authorization: granted=<true|false>, error=<text|nil>".
void setup();

// The copied, saved and kept notices name the recording's format ("WebP Copied").
void notifyCopiedToClipboard(int64_t frameCount, OutputFormat format);
void notifySavedToFile(const std::filesystem::path& file, int64_t frameCount, OutputFormat format);
// A recording whose save was cancelled stays in the library: says so, and where to delete it.
void notifyKeptInLibrary(OutputFormat format);
// The program quit before a recording was handed over (or, `atStart`, the next start finished
// the recording a quit did not wait for): the recording is in the library.
void notifyKeptAtQuit(OutputFormat format, bool atStart = false);
void notifyError(const std::string& message);
// A way of sharing that could not be carried out (no email program, say): `message` says why.
void notifyShareFailed(const std::string& message);
void notifyCLIUpdateAvailable(const std::string& version);
// The preferences file could not be read and was moved aside to `copy`: says so and where (a
// click shows the copy).
void notifyPreferencesKeptAside(const std::filesystem::path& copy);
// A library entry was opened whose file is gone, and so was removed: names the file.
void notifyLibraryEntryGone(const std::string& filename);
// Files handed to the program were not opened: names them (a few, and how many more) and says
// why. Nothing when `files` is empty.
void notifyFilesNotOpened(const UnopenedFiles& files);

// The notices as prepared, for the backend and tests.
NotificationContent copiedContent(int64_t frameCount, OutputFormat format);
NotificationContent savedContent(const std::filesystem::path& file, OutputFormat format);
NotificationContent keptInLibraryContent(OutputFormat format);
NotificationContent keptAtQuitContent(OutputFormat format, bool atStart);
NotificationContent errorContent(const std::string& message);
NotificationContent shareFailedContent(const std::string& message);
NotificationContent cliUpdateContent(const std::string& version);
NotificationContent preferencesKeptAsideContent(const std::filesystem::path& copy);
NotificationContent libraryEntryGoneContent(const std::string& filename);
NotificationContent filesNotOpenedContent(const UnopenedFiles& files);

// A click on a delivered notice or one of its buttons (the button does not matter): an update
// notice opens the About settings, a notice with a file reveals it, any other does nothing.
// `content` must be the one this process delivered, never data from the server.
void respond(const NotificationContent& content);

} // namespace movlark::NotificationManager
