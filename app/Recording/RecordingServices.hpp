#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Types/Geometry.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// What the recording controller needs of the rest of the application: permission, user
// notifications, the clipboard and save location, the library, the floating thumbnail, the
// preview editor, the share picker, analytics and the crash reporter. Every call is made on the
// main thread except ensureScreenCapturePermission(), which may block and is made on a worker.
class RecordingServices {
public:
    enum class PermissionResult { granted, splashShowing, alertNeeded, notGranted };

    // The share picker's anchor of one share: closing it (or destroying it) takes the picker
    // away.
    class ShareAnchor {
    public:
        virtual ~ShareAnchor() = default;
        virtual void close() = 0;
    };

    virtual ~RecordingServices() = default;

    // Blocking; any thread.
    virtual PermissionResult ensureScreenCapturePermission() = 0;
    virtual void showPermissionRequiredAlert() = 0;
    virtual void nudgeSplash() = 0;
    virtual void activateApplication() = 0;

    virtual void notifyError(const std::string& message) = 0;
    virtual void notifyCopiedToClipboard(int64_t frameCount, OutputFormat format) = 0;
    virtual void notifySavedToFile(const std::filesystem::path& file, int64_t frameCount,
                                   OutputFormat format) = 0;
    // The save of a recording was cancelled and the recording kept in the library.
    virtual void notifyKeptInLibrary(OutputFormat format) = 0;
    // The program quits and the recording was kept in the library instead of handed over.
    virtual void notifyKeptAtQuit(OutputFormat format) { notifyKeptInLibrary(format); }

    // Puts the bytes on the clipboard under the format's type. `keep` is the file a stop flow
    // is still handing over: the clean-up of earlier clipboard exports leaves it alone.
    virtual void copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format,
                                 const std::filesystem::path& keep) = 0;
    // Moves the file to the default save folder or where the user chooses; the final path, or
    // none when cancelled or the move failed (the file then stays where it was).
    virtual std::optional<std::filesystem::path> saveFile(const std::filesystem::path& file,
                                                          OutputFormat format) = 0;
    virtual void recordCompletion() = 0;

    // Moves the file into the library's cache folder and adds an entry; the new path or none.
    virtual std::optional<std::filesystem::path>
    commitEphemeralCapture(const std::filesystem::path& file) = 0;
    // Why the last commitEphemeralCapture() failed, as the system said it ("No space left on
    // device"); empty when it gave no reason.
    virtual std::string lastCommitFailure() { return {}; }
    virtual void createLibraryEntry(const std::filesystem::path& file, bool hasSecurityScope) = 0;
    virtual void showFloatingThumbnail(const std::filesystem::path& file, OutputFormat format,
                                       bool isTemporary) = 0;
    // Opens the preview editor on a finished recording. `handedOver` (may be empty) is called on
    // the main thread once the editor no longer needs the recording kept for a later start: the
    // library or the user has it, or the user discarded it. An editor that ends without (a kill)
    // leaves the recording to the next start.
    virtual void showPreview(const std::filesystem::path& file, int64_t frameCount, OutputFormat format,
                             std::function<void()> handedOver) = 0;
    // Opens the share picker for one file: below the centre of the screen when `anchor` is none,
    // else growing upwards from the top-left corner of `anchor` (a window's content, in global
    // top-left pixels). `onDone` runs on the main thread once, with true when a way of sharing was
    // chosen (and carried out) and false when the picker was dismissed.
    virtual std::unique_ptr<ShareAnchor> showSharePicker(const std::filesystem::path& file,
                                                         std::optional<Rect> anchor,
                                                         std::function<void(bool chosen)> onDone) = 0;

    // Only called while analytics are enabled.
    virtual void writeAnalytics(const std::string& event,
                                const std::map<std::string, std::string>& properties) = 0;
    virtual void recordError(const std::string& description, const std::string& context) = 0;
};

} // namespace movlark
