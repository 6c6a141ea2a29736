#pragma once

#include "Encoding/OutputFormat.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Hands a finished recording to the user: its bytes and a named file copy on the clipboard, or
// the file itself in the default save folder or at a place the user chooses.
//
// Clipboard copies live in "clipboard/" (0700) of the private temporary folder, named by the
// clock like every temporary output. Clean-up removes only the copies this process made there
// (and that are still the very files it made), so a stop flow's output in the temporary folder,
// or anything else with a clock-shaped name, is never touched.
//
// A save never destroys anything before the new file is complete: the bytes go into a hidden part
// file beside the destination, flushed to disk, which is then renamed over the destination; only
// after that is the source dropped (move). Any failure before the rename leaves both source and
// destination as they were. Works across file systems.
//
// Main thread, except transfer(), which blocks on the copy and may run anywhere.
namespace ClipboardExport {

enum class SaveMode {
    move, // the source goes once the destination is in place
    copy, // the source stays (the editor or the library still owns it)
};

// The toolkit's side: the clipboard, the save chooser and the failure alert. The Qt form lives in
// app/Clipboard/ui; tests use fakes.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Replaces the clipboard's contents with `bytes` under `mimeType` and, when given, the file's
    // URI under "text/uri-list".
    virtual void setClipboard(std::string_view mimeType, const std::vector<uint8_t>& bytes,
                              const std::optional<std::filesystem::path>& file) = 0;
    // A modal save chooser for the format, prefilled with `suggestedName`; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseDestination(OutputFormat format,
                                                                   const std::string& suggestedName) = 0;
    // The "Failed to Save GIF" alert with `detail` as its informative text.
    virtual void showSaveFailed(const std::string& detail) = 0;
};

// privateFolder()/clipboard, created 0700 and checked to be ours (a real folder, not a link).
// Throws std::system_error when it cannot be made safe.
std::filesystem::path clipboardFolder();

// Removes the earlier copies this process made (ignoring failures).
void cleanupTempFiles();
// Cleans up, then writes `bytes` exclusively (0600, never through a link) into clipboardFolder()
// under RecordingFileName::make(format) and flushes it. None on failure, logged "Movlark: Failed to
// write temp file: <reason>".
std::optional<std::filesystem::path> writeTemporaryCopy(const std::vector<uint8_t>& bytes,
                                                        OutputFormat format);

// Puts `from` at `destination` through a part file beside it (see above); with SaveMode::move the
// source is removed afterwards. Throws std::filesystem::filesystem_error on any failure before the
// rename; then neither file has changed. Failing to remove the source after a good move is logged
// only (the destination is complete).
void transfer(const std::filesystem::path& from, const std::filesystem::path& destination, SaveMode mode);

// The clipboard copy: bytes under utType(format), then the temporary copy's URI when it could be
// written.
void copyGIF(const std::vector<uint8_t>& bytes, OutputFormat format, Presenter& presenter);
// Into the default save folder under a fresh name when one is set and reachable, else wherever the
// chooser says. The file's new path; none when the user cancelled or the save failed (then the
// failure alert was shown, and the source is where it was).
std::optional<std::filesystem::path> saveGIFFromURL(const std::filesystem::path& url, OutputFormat format,
                                                    SaveMode mode, Presenter& presenter);
// The default-folder step alone: none without a usable folder or when the transfer failed
// (logged "Movlark: Failed to save GIF to default location: <reason>").
std::optional<std::filesystem::path> saveGIFToDefaultLocation(const std::filesystem::path& from,
                                                              OutputFormat format, SaveMode mode);

// The application's forms over the system clipboard and a file dialog (defined by the Qt part in
// app/Clipboard/ui; only the application links them).
void copyGIF(const std::vector<uint8_t>& bytes, OutputFormat format);
std::optional<std::filesystem::path> saveGIFFromURL(const std::filesystem::path& url, OutputFormat format,
                                                    SaveMode mode = SaveMode::move);

} // namespace ClipboardExport
} // namespace movlark
