/*
 * Serves recordings without windows of its own: a finished file goes to the library, to the
 * default save folder, to an installed handler, or to the clipboard. The preview and
 * floating-thumbnail handlers are optional and are checked at the moment of the call, so setting
 * or clearing one affects the next recording. copyAndDiscard() is the shared fallback that ends a
 * file's life, used by the preview and, for files outside the library, by the share picker.
 */
#include "TestDoubles/StandInRecordingServices.hpp"

#include "Clipboard/ClipboardExport.hpp"
#include "Foundation/FileBytes.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Platform/Log.hpp"
#include "Recording/RecordingPermission.hpp"

#include <system_error>

namespace movlark {

namespace {

// Returned by showSharePicker(), which puts nothing on screen, so that callers still hold an
// anchor they can close.
class NothingToClose : public RecordingServices::ShareAnchor {
public:
    void close() override {}
};

} // namespace

StandInRecordingServices::StandInRecordingServices(MainExecutor& executor, Clipboard clipboard)
    : executor_(executor), clipboard_(std::move(clipboard)) {}

RecordingServices::PermissionResult StandInRecordingServices::ensureScreenCapturePermission() {
    return ensureRecordingPermission();
}

void StandInRecordingServices::showPermissionRequiredAlert() {
    PermissionManager::showPermissionRequiredAlert();
}

void StandInRecordingServices::copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format,
                                               const std::filesystem::path&) {
    // An empty clipboard function is allowed and turns copying into a no-op.
    if (clipboard_) clipboard_(bytes, format);
}

// The file is moved, not copied, so after a success callers must use the returned path instead of
// the old one. On null this method has deleted nothing, and the log says where the recording is.
std::optional<std::filesystem::path> StandInRecordingServices::saveFile(const std::filesystem::path& file,
                                                                        OutputFormat format) {
    if (std::optional<std::filesystem::path> saved =
            ClipboardExport::saveGIFToDefaultLocation(file, format, ClipboardExport::SaveMode::move))
        return saved;
    log::info("Movlark: recording kept at " + file.string());
    return std::nullopt;
}

void StandInRecordingServices::copyAndDiscard(const std::filesystem::path& file, OutputFormat format) {
    if (std::optional<std::vector<uint8_t>> bytes = readFileBytes(file))
        copyToClipboard(*bytes, format, file);
    // The error_code overload keeps a failed removal from throwing. The removal also runs when the
    // file could not be read and nothing was copied.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

std::optional<std::filesystem::path>
StandInRecordingServices::commitEphemeralCapture(const std::filesystem::path& file) {
    return GIFHistoryManager::commitEphemeralCapture(file);
}

std::string StandInRecordingServices::lastCommitFailure() {
    return GIFHistoryManager::lastCommitFailure();
}

void StandInRecordingServices::createLibraryEntry(const std::filesystem::path& file, bool hasSecurityScope) {
    GIFHistoryManager::createEntry(file, hasSecurityScope);
}

void StandInRecordingServices::showFloatingThumbnail(const std::filesystem::path& file, OutputFormat format,
                                                     bool isTemporary) {
    if (floatingThumbnail_) {
        floatingThumbnail_(file, format, isTemporary);
        return;
    }
    // No thumbnail to show: a temporary file would be deleted when it went away, so at once.
    if (isTemporary) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

void StandInRecordingServices::showPreview(const std::filesystem::path& file, int64_t frameCount,
                                           OutputFormat format, std::function<void()> handedOver) {
    if (previewHandler_)
        previewHandler_(file, frameCount, format);
    else
        copyAndDiscard(file, format);
    // Either way the recording is someone else's now: nothing is kept for a later start.
    if (handedOver) handedOver();
}

std::unique_ptr<RecordingServices::ShareAnchor>
StandInRecordingServices::showSharePicker(const std::filesystem::path& file, std::optional<Rect>,
                                          std::function<void(bool chosen)> onDone) {
    // The posted task needs its own path, as the caller's reference may be gone by the time it
    // runs.
    const std::filesystem::path kept = file;
    // Posting the work lets the caller receive the anchor before onDone is called. The task
    // captures this, so the services object must outlive it.
    executor_.post([this, kept, onDone = std::move(onDone)] {
        std::string extension = kept.extension().string();
        // The format comes from the file's extension, compared with its dot and in exact case; an
        // extension that matches no format leaves gif.
        OutputFormat format = OutputFormat::gif;
        for (OutputFormat candidate : allOutputFormats)
            if ("." + std::string(fileExtension(candidate)) == extension) format = candidate;
        // A capture the library committed is the library's to keep; one still in the temporary
        // folder (the commit failed) is copied, then dropped.
        if (GIFHistoryManager::isCacheOwned(kept)) {
            if (std::optional<std::vector<uint8_t>> bytes = readFileBytes(kept))
                copyToClipboard(*bytes, format, kept);
        } else {
            copyAndDiscard(kept, format);
        }
        // The copy is the stand-in's way of passing the file on: it counts as a choice.
        if (onDone) onDone(true);
    });
    return std::make_unique<NothingToClose>();
}

} // namespace movlark
