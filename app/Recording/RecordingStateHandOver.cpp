// RecordingState: handing a finished file over to the clipboard, the save dialog or the share
// menu.
#include "Recording/RecordingStateSupport.hpp"

#include "Accessibility/Announcer.hpp"
#include "Platform/Log.hpp"
#include "Recording/CopyHandOver.hpp"
#include "Recording/FailureCause.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"

#include "Encoding/OutputFormat.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace movlark {

// Takes an encoded recording to the place the person chose and then ends the capture. The library
// is asked at different moments: saving turns to it only when the dialog gave no path, sharing
// does so before the picker opens, and quitting goes straight there. Where saving or sharing gets
// no library path, reportKeptForLibrary tells the person, while quitting only writes to the log.
// Cleanup follows the hand-over, but a share leaves it to the picker's callback. Discarding an
// encoding is the other way out: it stops the task and answers a waiting append before cleaning
// up.
bool RecordingState::handOverCopy(const Encoded& encoded) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    // Without the bytes there is nothing to copy, so the capture leaves through failEncoding and
    // the cleanup below is not reached.
    if (!encoded.bytes) {
        log::error("Movlark: encode reported success but reading back " + file.filename().string() +
                   " failed");
        failEncoding(StopFlow::copy, file, encoded.capturedFrames, format);
        return true;
    }
    // Stays empty while analytics is off, so the copy runs the same way but is handed no figures
    // to report.
    std::optional<CopyHandOver::Analytics> analytics;
    if (RecordingStateSupport::analyticsOn())
        analytics = CopyHandOver::Analytics{encoded.capturedFrames, encoded.frameDiffing};
    const bool inLibrary = CopyHandOver::run(deps_.services, *encoded.bytes, file, encoded.writtenFrames,
                                             format, analytics, encoded.keptForNextStart);
    // Comes after run, which still needs the file and its bytes; the result is held in a local so
    // that it can be returned afterwards.
    cleanup();
    return inLibrary;
}

// The library could not take a recording that nobody else has: it stays where it is, and the
// person learns why and that the next start puts it in the library.
void RecordingState::reportKeptForLibrary(const Encoded& encoded) {
    // The message gets the file's own path only when the recording is not kept for the next start;
    // otherwise an empty path is passed.
    const std::string message =
        libraryRefusedMessage(deps_.services.lastCommitFailure(), encoded.format, false,
                              encoded.keptForNextStart ? std::filesystem::path() : encoded.file);
    deps_.services.notifyError(message);
    Announcer::shared().announce(message, AnnouncementPriority::high);
}

bool RecordingState::handOverSave(const Encoded& encoded) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    const int64_t frameCount = encoded.writtenFrames;
    // The flag covers the saveFile call alone, so it is false again before any of the outcomes
    // below is handled.
    isSavingToDisk_.set(true);
    std::optional<std::filesystem::path> saved = deps_.services.saveFile(file, format);
    isSavingToDisk_.set(false);
    bool handedOver = saved.has_value();
    if (saved) {
        // The error_code overload keeps a failed size query from throwing after a successful save:
        // a file of 2048 bytes is reported as "2048", one whose size cannot be read as "0".
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(*saved, error);
        if (error) size = 0;
        // Analytics gets the captured frames, the person the written ones: with 100 captured and
        // 80 written, the event is built from 100 and the announcement from 80.
        if (RecordingStateSupport::analyticsOn())
            deps_.services.writeAnalytics(
                "save_action",
                {{"format", std::string(rawValue(format))},
                 {"fileSize", std::to_string(size)},
                 {"frameCount", RecordingStateSupport::frameCountText(encoded.capturedFrames)}});
        // From here on the path the person chose is used, not the encoder's file: the library
        // entry, the notice and the thumbnail all refer to it.
        deps_.services.createLibraryEntry(*saved, true);
        deps_.services.notifySavedToFile(*saved, frameCount, format);
        deps_.services.showFloatingThumbnail(*saved, format, false);
        Trace::record(
            "output",
            {{"path", saved->string()}, {"format", std::string(rawValue(format))}, {"frames", frameCount}});
    } else if (std::optional<std::filesystem::path> kept = deps_.services.commitEphemeralCapture(file)) {
        // A cancelled (or failed) save keeps the recording as a copy keeps it: in the library,
        // where the user finds it again or deletes it, rather than in a cache folder nobody sees.
        deps_.services.notifyKeptInLibrary(format);
        Trace::record("output", {{"path", kept->string()},
                                 {"format", std::string(rawValue(format))},
                                 {"frames", frameCount},
                                 {"kept", true}});
        // A recording kept in the library counts as handed over, so the method returns false only
        // when both the save and the library gave no path.
        handedOver = true;
    } else {
        reportKeptForLibrary(encoded);
    }
    log::info("Movlark: GIF save dialog shown (" + RecordingStateSupport::frameCountText(frameCount) +
              " frames)");
    deps_.services.recordCompletion();
    // Only a real save is announced here; reportKeptForLibrary has already spoken for a refused
    // one.
    if (saved)
        Announcer::shared().announce(std::string(label(format)) + " saved. " +
                                         CopyHandOver::spokenFrames(frameCount) + ".",
                                     AnnouncementPriority::high);
    cleanup();
    return handedOver;
}

bool RecordingState::handOverShare(const Encoded& encoded) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    const int64_t frameCount = encoded.writtenFrames;
    // The phase goes back to idle before the picker opens, because gatedStart accepts a new
    // capture only when idle and the picker may stay open for long.
    transition(RecordingPhase::idle);
    deps_.services.activateApplication();
    // Committed before the picker opens, so that the picker is given the library's path; if the
    // library refuses, the encoded file itself is shared.
    std::optional<std::filesystem::path> committed = deps_.services.commitEphemeralCapture(file);
    if (!committed) reportKeptForLibrary(encoded);
    const std::filesystem::path shared = committed ? *committed : file;
    const uint64_t session = sessionId_;
    std::weak_ptr<bool> alive = alive_;
    // Set before the picker is shown, so that its callback can tell this share from a later one.
    sharingSession_ = session;
    sharingAnchor_ = deps_.services.showSharePicker(shared, std::nullopt, [this, alive, session](bool) {
        auto live = alive.lock();
        if (!live || !*live) return;
        // Only this share's picker is taken away, and its capture cleaned up only while no
        // later capture has begun; a picker already gone has been dealt with.
        if (!sharingAnchor_ || sharingSession_ != session) return;
        // Resetting the anchor makes a second call of this callback stop at the check above. If
        // this share is session 4 and a new capture has made it 5, the picker is closed but the
        // new capture is not cleaned up.
        sharingAnchor_->close();
        sharingAnchor_.reset();
        if (isCurrent(session)) cleanup();
    });
    Trace::record(
        "output",
        {{"path", shared.string()}, {"format", std::string(rawValue(format))}, {"frames", frameCount}});
    if (RecordingStateSupport::analyticsOn())
        deps_.services.writeAnalytics(
            "share_action", {{"format", std::string(rawValue(format))},
                             {"frameCount", RecordingStateSupport::frameCountText(encoded.capturedFrames)}});
    deps_.services.recordCompletion();
    Announcer::shared().announce(std::string(label(format)) + " ready to share. " +
                                     CopyHandOver::spokenFrames(frameCount) + ".",
                                 AnnouncementPriority::high);
    // Tells whether the library took the recording, not whether it was shared: the picker's answer
    // comes later and is ignored.
    return committed.has_value();
}

// Asks nothing of the person: the recording goes to the library, and a refusal is only logged with
// the file's path.
bool RecordingState::keepAtQuit(const Encoded& encoded) {
    const OutputFormat format = encoded.format;
    std::optional<std::filesystem::path> kept = deps_.services.commitEphemeralCapture(encoded.file);
    if (kept) {
        deps_.services.notifyKeptAtQuit(format);
        Trace::record("output", {{"path", kept->string()},
                                 {"format", std::string(rawValue(format))},
                                 {"frames", encoded.writtenFrames},
                                 {"kept", true}});
    } else {
        log::error("Movlark: the recording could not be added to the library at quit; it stays at " +
                   encoded.file.string() + " for the next start");
    }
    cleanup();
    return kept.has_value();
}

void RecordingState::cancelEncoding() {
    if (phase() != RecordingPhase::encoding) return;
    if (RecordingStateSupport::analyticsOn()) deps_.services.writeAnalytics("encoding_cancelled", {});
    if (encodingTask_) {
        // A stop request is cooperative: it sets the token, and the encoder ends when it next
        // looks at it.
        encodingTask_->stop.request_stop();
        // Discarded by the person: nothing is left for a later start.
        if (encodingTask_->recovery) encodingTask_->recovery->drop();
    }
    encodingTask_.reset();
    if (pendingAppend_) {
        // Moved out and the member emptied before the callback runs, so the callback finds no
        // pending append and cannot be called a second time for this one.
        AppendSession append = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (append.onCancelled) append.onCancelled();
    }
    cleanup();
    Announcer::shared().announce(Localizer::text("recording.announce.discarded", "Recording discarded"),
                                 AnnouncementPriority::high);
}

} // namespace movlark
