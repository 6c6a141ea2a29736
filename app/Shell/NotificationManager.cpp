#include "Shell/NotificationManager.hpp"

#include "Shell/Localizer.hpp"
#include "Platform/Log.hpp"
#include "Platform/Workspace.hpp"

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

NotificationContent copiedContent(int64_t frameCount) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.gifCopied", "GIF Copied");
    content.body = "GIF with " + std::to_string(frameCount) + " frames copied to clipboard.";
    return content;
}

NotificationContent savedContent(const std::filesystem::path& file) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.gifSaved", "GIF Saved");
    content.body = "Saved to " + file.filename().string();
    content.category = kRevealFileCategory;
    content.actions = {
        {kRevealFileAction, Localizer::text("notification.action.showInFinder", "Show in File Manager")}};
    content.filePath = file;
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

void notifyCopiedToClipboard(int64_t frameCount) {
    sendNotification(copiedContent(frameCount));
}

void notifySavedToFile(const std::filesystem::path& file, int64_t /*frameCount*/) {
    sendNotification(savedContent(file));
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
