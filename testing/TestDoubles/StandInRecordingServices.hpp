#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Recording/RecordingServices.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace movlark {

// Recording services for a program without the application's windows and notices: the
// developer tool's headless recordings (the application has ApplicationRecordingServices).
// Permission from PermissionManager's gate (its panel, alert and the splash nudge included); copy
// puts the bytes on the clipboard through the given function; save moves the file into the
// default save folder under a new date-stamped name, else keeps it in the private folder and
// logs its path; the preview and the share picker fall back to copy; the rest do nothing. A
// temporary file that nothing takes over is deleted.
class StandInRecordingServices : public RecordingServices {
public:
    using Clipboard = std::function<void(const std::vector<uint8_t>& bytes, OutputFormat format)>;

    StandInRecordingServices(MainExecutor& executor, Clipboard clipboard);

    using PreviewHandler =
        std::function<void(const std::filesystem::path& file, int64_t frameCount, OutputFormat format)>;
    // Where a recording goes when the preview is on: the preview editor once the application has
    // one; until then (or after it is set back to empty) the recording is copied.
    void setPreviewHandler(PreviewHandler handler) { previewHandler_ = std::move(handler); }

    PermissionResult ensureScreenCapturePermission() override;
    void showPermissionRequiredAlert() override;
    void nudgeSplash() override {
        if (splashNudge_) splashNudge_();
    }
    // What nudgeSplash() does: the splash window's nudge, set by the toolkit side.
    void setSplashNudge(std::function<void()> nudge) { splashNudge_ = std::move(nudge); }
    void activateApplication() override {}
    void notifyError(const std::string&) override {}
    void notifyCopiedToClipboard(int64_t, OutputFormat) override {}
    void notifySavedToFile(const std::filesystem::path&, int64_t, OutputFormat) override {}
    void notifyKeptInLibrary(OutputFormat) override {}
    void copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format,
                         const std::filesystem::path& keep) override;
    std::optional<std::filesystem::path> saveFile(const std::filesystem::path& file,
                                                  OutputFormat format) override;
    void recordCompletion() override {}
    // The recording library (GIFHistoryManager).
    std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path& file) override;
    void createLibraryEntry(const std::filesystem::path& file, bool hasSecurityScope) override;
    void showFloatingThumbnail(const std::filesystem::path& file, OutputFormat format,
                               bool isTemporary) override;
    void showPreview(const std::filesystem::path& file, int64_t frameCount, OutputFormat format,
                     std::function<void()> handedOver) override;
    std::string lastCommitFailure() override;
    std::unique_ptr<ShareAnchor> showSharePicker(const std::filesystem::path& file,
                                                 std::optional<Rect> anchor,
                                                 std::function<void(bool chosen)> onDone) override;
    void writeAnalytics(const std::string&, const std::map<std::string, std::string>&) override {}
    void recordError(const std::string&, const std::string&) override {}

    // Where finished recordings are announced (the floating thumbnail). Without one, a temporary
    // file handed to showFloatingThumbnail is deleted at once, as nothing else would.
    using FloatingThumbnail =
        std::function<void(const std::filesystem::path& file, OutputFormat format, bool isTemporary)>;
    void setFloatingThumbnail(FloatingThumbnail show) { floatingThumbnail_ = std::move(show); }

private:
    PreviewHandler previewHandler_;
    std::function<void()> splashNudge_;
    // Copies the file's bytes to the clipboard, then deletes the file.
    void copyAndDiscard(const std::filesystem::path& file, OutputFormat format);

    MainExecutor& executor_;
    Clipboard clipboard_;
    FloatingThumbnail floatingThumbnail_;
};

} // namespace movlark
