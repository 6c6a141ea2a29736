/*
 * Builds the notices the user sees and hands them to one installed backend. The content functions
 * only fill in a NotificationContent; the notify functions pass that to sendNotification, which
 * delivers it or logs the failure. A click comes back through respond(), which picks its action
 * from the category and file path the content function stored. Backend and responders live in one
 * process-wide state without a lock, so calls belong on one thread, and setBackend() has to come
 * before setup() for the backend to be started.
 */
#include "Shell/NotificationManager.hpp"

#include "Shell/Localizer.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Platform/Log.hpp"
#include "Platform/Workspace.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace movlark::NotificationManager {

namespace {

// Both members start out empty: without a backend notices are dropped, and without responders
// respond() uses its own defaults.
struct State {
    std::shared_ptr<NotificationBackend> backend;
    Responders responders;
};

State& state() {
    // Built on the first call, so the setters work however early they run.
    static State shared;
    return shared;
}

void sendNotification(const NotificationContent& content) {
    // This copy of the shared pointer keeps the backend alive until deliver() returns, even if
    // setBackend() replaces it meanwhile.
    const std::shared_ptr<NotificationBackend> backend = state().backend;
    if (!backend) return;
    std::string error;
    // A failure ends here as a log line: the notify functions return nothing, so their callers
    // cannot learn of it.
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
    // Each break becomes one space and the length stays the same, so "a\r\nb" comes out with two
    // spaces.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Names listed in a notice: the first few, then how many more.
constexpr std::size_t kNamesListed = 3;
// A name longer than this many bytes is cut (at a character) and ends in an ellipsis: a handed-over
// text may be kilobytes long.
constexpr std::size_t kLongestName = 60;

std::string shownName(const std::string& name) {
    // Repaired before it is measured and cut, because the step back below relies on well-formed
    // UTF-8.
    std::string text = oneLine(UTF8Text::repaired(name));
    if (text.size() <= kLongestName) return text;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
    // starts one. With a three-byte character at offsets 59 to 61, text[60] is a continuation and
    // text[59] the start, so 59 bytes are kept.
    std::size_t cut = kLongestName;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The ellipsis takes three bytes of its own, so a shortened name can reach 63 bytes.
    return text.substr(0, cut) + "\u2026";
}

// "“a.png”", "“a.png” and “b.jpg”", "“a.png”, “b.jpg”, “c.webp” and 4 more", followed by
// "was not opened" or "were not opened".
std::string notOpened(const std::vector<std::string>& names) {
    // Callers pass only lists that hold at least one name, as the sentence needs a subject.
    const std::size_t listed = std::min(names.size(), kNamesListed);
    std::string text;
    for (std::size_t i = 0; i < listed; ++i) {
        // The word "and" goes before the last name only when no name is left over; otherwise it is
        // saved for the count. Two names are joined by "and"; seven give two commas here and then
        // " and 4 more".
        if (i > 0) text += (i + 1 == listed && names.size() == listed) ? " and " : ", ";
        text += "\u201c" + shownName(names[i]) + "\u201d";
    }
    if (names.size() > listed) text += " and " + std::to_string(names.size() - listed) + " more";
    // The text ends in a colon and a space because the caller appends the reason directly.
    return text + (names.size() == 1 ? " was not opened: " : " were not opened: ");
}

} // namespace

void setBackend(std::shared_ptr<NotificationBackend> backend) {
    // Only stores the backend; setup() is what starts it. Passing null makes later notices drop
    // silently.
    state().backend = std::move(backend);
}

void setResponders(Responders responders) {
    // Replaces both responders together, so one left empty in the argument clears the earlier one.
    state().responders = std::move(responders);
}

void setup() {
    const std::shared_ptr<NotificationBackend> backend = state().backend;
    std::string error;
    bool granted = false;
    // A missing backend is reported like a refusal, so the log line below is written in every
    // case.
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
    // Only a count of exactly 1 takes the singular: "1 frame", but "0 frames" and "12 frames".
    content.body = name + " with " + std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames") +
                   " copied to clipboard.";
    return content;
}

NotificationContent savedContent(const std::filesystem::path& file, OutputFormat format) {
    NotificationContent content;
    content.title = formatTitle(format, "Saved");
    // The body shows just the last path component, while filePath below keeps the whole path for
    // respond() to reveal.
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
    // The full path is shown here, flattened to one line; filePath keeps it unaltered, since a
    // changed path would no longer find the file.
    content.body = Localizer::text("notification.body.preferencesKeptAside",
                                   "Movlark started with default settings and kept the unreadable file as ") +
                   oneLine(copy.string()) + ".";
    content.category = kRevealFileCategory;
    content.actions = {
        {kRevealFileAction, Localizer::text("notification.action.showInFinder", "Show in File Manager")}};
    content.filePath = copy;
    return content;
}

// Sets no file path, as there is no file left to reveal, so a click on this notice does nothing.
NotificationContent libraryEntryGoneContent(const std::string& filename) {
    NotificationContent content;
    content.title = Localizer::text("notification.title.libraryEntryGone", "Recording Not Found");
    content.body = "\u201c" + oneLine(filename) + "\u201d " +
                   Localizer::text("notification.body.libraryEntryGone",
                                   "is no longer there and was removed from the library.");
    return content;
}

NotificationContent filesNotOpenedContent(const UnopenedFiles& files) {
    NotificationContent content;
    // The title goes by the total over all reasons, while each body line counts its own list. One
    // file of another kind and two that are not local give the plural title over a "was not
    // opened" line and a "were not opened" line.
    content.title = files.count() == 1
                        ? Localizer::text("notification.title.fileNotOpened", "File Not Opened")
                        : Localizer::text("notification.title.filesNotOpened", "Files Not Opened");
    std::vector<std::string> lines;
    if (!files.otherKinds.empty())
        lines.push_back(notOpened(files.otherKinds) +
                        Localizer::text("notification.body.notOpened.otherKind",
                                        "only GIF images and movies open in Movlark."));
    if (!files.notLocal.empty())
        lines.push_back(notOpened(files.notLocal) +
                        Localizer::text("notification.body.notOpened.notLocal",
                                        "Movlark opens only files on this computer."));
    // The number sits in the middle of the text: built here rather than looked up.
    if (!files.overLimit.empty())
        lines.push_back(notOpened(files.overLimit) + "Movlark opens at most " + std::to_string(files.limit) +
                        " files at a time.");
    // The newline goes in front of every line but the first, so the body neither starts nor ends
    // with one.
    for (const std::string& line : lines)
        content.body += (content.body.empty() ? "" : "\n") + line;
    return content;
}

void notifyFilesNotOpened(const UnopenedFiles& files) {
    // Without this check an empty record would still post a notice, with the plural title and no
    // body.
    if (!files.empty()) sendNotification(filesNotOpenedContent(files));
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

// Shares its title with keptInLibraryContent(); `atStart` only chooses between the two bodies.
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
    // The message is the whole body, exactly as given, so it must already be fit to show.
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
    // This category is what leads respond() to the settings window; the action's identifier is not
    // looked at there.
    content.category = kCLIUpdateCategory;
    content.actions = {
        {kCLIOpenSettingsAction, Localizer::text("notification.action.openSettings", "Open Settings")}};
    return content;
}

void notifyCopiedToClipboard(int64_t frameCount, OutputFormat format) {
    sendNotification(copiedContent(frameCount, format));
}

// The frame count is accepted but not used: savedContent() names only the file and the format.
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
    // Tested before the file path, and returns even when no responder is set, so an update notice
    // never reaches the reveal step.
    if (content.category == kCLIUpdateCategory) {
        if (responders.openAboutSettings) responders.openAboutSettings();
        return;
    }
    // Copy, error, share and kept-in-library notices carry no path and end here.
    if (!content.filePath) return;
    // The file is shown even when it has moved since: the file manager says so itself.
    if (responders.reveal)
        responders.reveal(*content.filePath);
    else
        Workspace::revealSelecting(*content.filePath);
}

} // namespace movlark::NotificationManager
