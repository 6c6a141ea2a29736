#include "Shell/NotificationManager.hpp"

#include "Shell/Localizer.hpp"
#include "Platform/Log.hpp"
#include "Platform/Workspace.hpp"

#include <string>
#include <utility>

namespace movlark::NotificationManager {

namespace {

struct State {
    std::shared_ptr<NotificationBackend> backend;
    Responders responders;
};

State& state() {
    static State shared;
    return shared;
}

void sendNotification(const NotificationContent& content) {
    const std::shared_ptr<NotificationBackend> backend = state().backend;
    if (!backend) return;
    std::string error;
    if (!backend->deliver(content, error)) log::error("Movlark: Failed to deliver notification: " + error);
}

// "GIF Copied", "WebP Saved": the format's label and what happened, looked up under
// "notification.title.<raw value><Event>" ("notification.title.gifCopied").
std::string formatTitle(OutputFormat format, const std::string& event) {
    const std::string key = "notification.title." + std::string(rawValue(format)) + event;
    return Localizer::text(key, std::string(label(format)) + " " + event);
}

// A name shown in a notice, on one line: a file name may hold line breaks.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

} // namespace

void setBackend(std::shared_ptr<NotificationBackend> backend) {
    state().backend = std::move(backend);
}

void setResponders(Responders responders) {
    state().responders = std::move(responders);
}

void setup() {
    const std::shared_ptr<NotificationBackend> backend = state().backend;
    std::string error;
    bool granted = false;
    if (!backend)
        error = "no notification server";
    else
        granted = backend->start(error);
    log::info(std::string("Movlark: Notification authorization: granted=") + (granted ? "true" : "false") +
              ", error=" + (error.empty() ? "nil" : error));
}

NotificationContent copiedContent(int64_t frameCount, OutputFormat format) {
    NotificationContent content;
    const std::string name(label(format));
    content.title = formatTitle(format, "Copied");
    content.body = name + " with " + std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames") +
                   " copied to clipboard.";
    return content;
}

NotificationContent savedContent(const std::filesystem::path& file, OutputFormat format) {
    NotificationContent content;
    content.title = formatTitle(format, "Saved");
    content.body = "Saved to " + file.filename().string();
    content.category = kRevealFileCategory;
    content.actions = {
        {kRevealFileAction, Localizer::text("notification.action.showInFinder", "Show in File Manager")}};
    content.filePath = file;
    return content;
}

NotificationContent preferencesKeptAsideContent(const std::filesystem::path& copy) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.preferencesKeptAside", "Settings Could Not Be Read");
    content.body = Localizer::text("notification.body.preferencesKeptAside",
                                   "Movlark started with default settings and kept the unreadable file as ") +
                   oneLine(copy.string()) + ".";
    content.category = kRevealFileCategory;
    content.actions = {
        {kRevealFileAction, Localizer::text("notification.action.showInFinder", "Show in File Manager")}};
    content.filePath = copy;
    return content;
}

NotificationContent libraryEntryGoneContent(const std::string& filename) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.libraryEntryGone", "Recording Not Found");
    content.body = "\u201c" + oneLine(filename) + "\u201d " +
                   Localizer::text("notification.body.libraryEntryGone",
                                   "is no longer there and was removed from the library.");
    return content;
}

void notifyPreferencesKeptAside(const std::filesystem::path& copy) {
    sendNotification(preferencesKeptAsideContent(copy));
}

void notifyLibraryEntryGone(const std::string& filename) {
    sendNotification(libraryEntryGoneContent(filename));
}

NotificationContent keptInLibraryContent(OutputFormat format) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.keptInLibrary", "Recording Kept in Library");
    content.body = "Saving was cancelled. The " + std::string(label(format)) +
                   " recording stays in the library, where you can delete it.";
    return content;
}

NotificationContent keptAtQuitContent(OutputFormat format, bool atStart) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.keptInLibrary", "Recording Kept in Library");
    content.body = atStart
                       ? "The " + std::string(label(format)) +
                             " recording Movlark was finishing when it quit is now in the library."
                       : "Movlark quit before the " + std::string(label(format)) +
                             " recording was handed over. It stays in the library, where you can delete it.";
    return content;
}

NotificationContent shareFailedContent(const std::string& message) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.shareFailed", "Could Not Share");
    content.body = message;
    return content;
}

NotificationContent errorContent(const std::string& message) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.error", "Recording Error");
    content.body = message;
    return content;
}

NotificationContent cliUpdateContent(const std::string& version) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.cliUpdate", "Movlark CLI update available");
    // English only, and the text has the version in its middle: built here rather than looked up.
    content.body = "Version " + version + " is available.";
    content.category = kCLIUpdateCategory;
    content.actions = {
        {kCLIOpenSettingsAction, Localizer::text("notification.action.openSettings", "Open Settings")}};
    return content;
}

void notifyCopiedToClipboard(int64_t frameCount, OutputFormat format) {
    sendNotification(copiedContent(frameCount, format));
}

void notifySavedToFile(const std::filesystem::path& file, int64_t /*frameCount*/, OutputFormat format) {
    sendNotification(savedContent(file, format));
}

void notifyKeptInLibrary(OutputFormat format) {
    sendNotification(keptInLibraryContent(format));
}

void notifyKeptAtQuit(OutputFormat format, bool atStart) {
    sendNotification(keptAtQuitContent(format, atStart));
}

void notifyShareFailed(const std::string& message) {
    sendNotification(shareFailedContent(message));
}

void notifyError(const std::string& message) {
    sendNotification(errorContent(message));
}

void notifyCLIUpdateAvailable(const std::string& version) {
    sendNotification(cliUpdateContent(version));
}

void respond(const NotificationContent& content) {
    const Responders& responders = state().responders;
    if (content.category == kCLIUpdateCategory) {
        if (responders.openAboutSettings) responders.openAboutSettings();
        return;
    }
    if (!content.filePath) return;
    // The file is shown even when it has moved since: the file manager says so itself.
    if (responders.reveal)
        responders.reveal(*content.filePath);
    else
        Workspace::revealSelecting(*content.filePath);
}

} // namespace movlark::NotificationManager
