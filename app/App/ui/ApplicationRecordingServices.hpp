#pragma once

#include "Recording/RecordingServices.hpp"

#include <filesystem>
#include <functional>

namespace movlark {

class FloatingThumbnail;
class PreviewEditors;

// What a finished recording reaches in the application: the real services behind every member
// of RecordingServices. Permission through PermissionManager (its panel, alert and the splash's
// nudge); the clipboard copy and the save (the default save folder, else the save dialog, and
// the "Failed to Save GIF" alert) through ClipboardExport; the user notices through
// NotificationManager; the review count through ReviewManager; the library through
// GIFHistoryManager; the floating thumbnail, the preview editor and the share picker of the
// application; the analytics log and the crash reporter. GUI thread, except
// ensureScreenCapturePermission().
//
// The thumbnail and the editors are made after the recording controller that uses these
// services (they need its state), so they are attached afterwards and detached before they go.
class ApplicationRecordingServices : public RecordingServices {
public:
    void setFloatingThumbnail(FloatingThumbnail* thumbnail) { thumbnail_ = thumbnail; }
    void setPreviewEditors(PreviewEditors* editors) { editors_ = editors; }
    // What nudgeSplash() does: the splash window's nudge.
    void setSplashNudge(std::function<void()> nudge) { splashNudge_ = std::move(nudge); }

    PermissionResult ensureScreenCapturePermission() override;
    void showPermissionRequiredAlert() override;
    void nudgeSplash() override;
    void activateApplication() override;

    void notifyError(const std::string& message) override;
    void notifyCopiedToClipboard(int64_t frameCount, OutputFormat format) override;
    void notifySavedToFile(const std::filesystem::path& file, int64_t frameCount,
                           OutputFormat format) override;
    void notifyKeptInLibrary(OutputFormat format) override;
    void notifyKeptAtQuit(OutputFormat format) override;

    void copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format,
                         const std::filesystem::path& keep) override;
    std::optional<std::filesystem::path> saveFile(const std::filesystem::path& file,
                                                  OutputFormat format) override;
    void recordCompletion() override;

    std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path& file) override;
    std::string lastCommitFailure() override;
    void createLibraryEntry(const std::filesystem::path& file, bool hasSecurityScope) override;
    void showFloatingThumbnail(const std::filesystem::path& file, OutputFormat format,
                               bool isTemporary) override;
    void showPreview(const std::filesystem::path& file, int64_t frameCount, OutputFormat format,
                     std::function<void()> handedOver) override;
    std::unique_ptr<ShareAnchor> showSharePicker(const std::filesystem::path& file,
                                                 std::optional<Rect> anchor,
                                                 std::function<void(bool chosen)> onDone) override;

    void writeAnalytics(const std::string& event,
                        const std::map<std::string, std::string>& properties) override;
    void recordError(const std::string& description, const std::string& context) override;

private:
    FloatingThumbnail* thumbnail_ = nullptr;
    PreviewEditors* editors_ = nullptr;
    std::function<void()> splashNudge_;
};

} // namespace movlark
