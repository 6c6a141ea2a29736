#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Foundation/PartFile.hpp"
#include "Recording/RecordingServices.hpp"
#include "Recording/RecordingState.hpp"
#include "Types/GIFFile.hpp"
#include "Types/Geometry.hpp"
#include "Viewer/CropModel.hpp"
#include "Viewer/EditHistory.hpp"
#include "Viewer/FrameScrubberModel.hpp"
#include "Viewer/TrimBarModel.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace movlark {

// The preview editor without its widgets: one fresh recording that the user trims, thins out,
// crops or extends, with undo and redo, before copying, saving, sharing or discarding it. The
// editor never changes a file in place: every edit writes a new file beside the current one,
// decodes it and adopts it, and the replaced file goes into the history. Closing deletes every
// file the editor still owns.
//
// Writing and decoding run through `Ports::background` and come back through `Ports::main`;
// only one of them runs at a time (isBusy), and while one does the mode bars and Undo/Redo are
// off. A result that comes back after the editor closed is deleted. Everything else is on the
// main thread. Held by shared_ptr: the background work holds the session weakly.
class EditorSession : public std::enable_shared_from_this<EditorSession> {
public:
    enum class Mode { normal, trimming, frames, cropping };

    struct Ports {
        MainExecutor* main = nullptr;
        // Runs a job off the main thread.
        std::function<void(std::function<void()>)> background;
        RecordingServices* services = nullptr;
        // Whether the recording controller can take an append now (it is idle).
        std::function<bool()> canAppend;
        std::function<void(RecordingState::AppendSession)> beginAppend;
        // The loop count an appended file is written with (the preference); other edits write 0.
        std::function<int64_t()> appendLoopCount;
        // Called once when the session no longer needs what is kept of its recording for a later
        // start: the library took it, or the window closed (after a save, a share or a discard)
        // other than at a quit whose keeping failed. May be empty.
        std::function<void()> handedOver;
    };

    // What the window does for the session. Calls come on the main thread.
    class View {
    public:
        virtual ~View() = default;
        // A new player for `file` in place of the current one, not started.
        virtual void installPlayer(const GIFFile& file) = 0;
        virtual void showFrame(std::size_t index) = 0;
        virtual void startPlayback() = 0;
        virtual void stopPlayback() = 0;
        virtual void hideWindow() = 0;
        virtual void showWindow() = 0;
        // Closes the window; the window then calls windowClosed().
        virtual void closeWindow() = 0;
        // Where the share picker opens from: the window's content, in global top-left pixels.
        virtual Rect shareAnchor() const = 0;
        // The mode, a label, a button state or the recording changed.
        virtual void changed() = 0;
    };

    // Decodes `file` in the background and hands over a session, or the decoding error (the file
    // stays where it is and a log line is written: a recording that cannot be shown is never
    // thrown away).
    static void open(Ports ports, std::filesystem::path file, int64_t frameCount, OutputFormat format,
                     std::function<void(std::shared_ptr<EditorSession>)> onReady,
                     std::function<void(std::exception_ptr)> onFailure);

    EditorSession(Ports ports, GIFFile gif, std::filesystem::path file, int64_t frameCount,
                  OutputFormat format);
    ~EditorSession();

    // Attaches the window and starts an animated recording playing.
    void attach(View* view);

    // ---- state ----
    const GIFFile& gif() const { return gif_; }
    const std::filesystem::path& currentFile() const { return file_; }
    int64_t frameCount() const { return frameCount_; }
    OutputFormat format() const { return format_; }
    Mode mode() const { return mode_; }
    bool isBusy() const { return busy_; }
    bool isSaving() const { return saving_; }
    bool isAppending() const { return appending_; }
    bool isClosed() const { return closed_; }
    bool committedToHistory() const { return committed_; }
    bool sharingInProgress() const { return sharing_; }
    const EditHistory& history() const { return history_; }
    // Whether Trim… and Frames… are offered: decided once, for the recording the editor opened with.
    bool offersFrameModes() const { return offersFrameModes_; }
    bool undoEnabled() const { return history_.canUndo() && mode_ == Mode::normal && !busy_; }
    bool redoEnabled() const { return history_.canRedo() && mode_ == Mode::normal && !busy_; }
    // The bar of the current mode accepts input.
    bool modeBarEnabled() const { return !busy_; }
    // The text of the current mode's label ("5–21 / 48", "3 / 5", "640 × 480"); empty in normal.
    std::string label() const;

    // ---- trim ----
    TrimBarModel& trimBar() { return trimBar_; }
    void enterTrimMode();
    void handleTrimChange(const TrimBarModel::Change& change);
    void cancelTrim();
    void applyTrim();

    // ---- frame removal ----
    FrameScrubberModel& frameScrubber() { return scrubber_; }
    const std::set<int64_t>& removedIndices() const { return removed_; }
    int64_t currentEditPosition() const { return editPosition_; }
    std::optional<int64_t> rangeAnchor() const { return rangeAnchor_; }
    std::vector<int64_t> survivingIndices() const;
    // Delete Frame and Remove Range need two kept frames.
    bool frameButtonsEnabled() const { return survivingIndices().size() >= 2; }
    void enterFrameMode();
    void scrubTo(int64_t position);
    void deleteCurrentFrame();
    void removeRangeAction();
    void cancelFrames();
    void applyFrames();

    // ---- crop ----
    // Present exactly while cropping.
    CropModel* cropModel() { return crop_.get(); }
    void enterCropMode();
    // The overlay reported the selection's size in pixels.
    void cropSizeChanged(Size pixels);
    void cancelCrop();
    void applyCrop();

    // ---- append, undo, redo ----
    void appendAction();
    void undoEdit();
    void redoEdit();

    // ---- export ----
    // Copy and Save read or copy the file on the background queue and finish on the main thread.
    void copyAction();
    void saveAction();
    void shareAction();
    void discardAction();

    // The window closed: stops, deletes the files the editor owns, drops the share picker.
    void windowClosed();
    // The program quits with the editor open: the recording goes to the library as a cancelled
    // save keeps it (and the person is told so); one already there stays as it is.
    void keepAtQuit();

private:
    using Operation = std::function<bool(const GIFFile& base, const std::filesystem::path& destination)>;
    std::filesystem::path destinationFor(const std::string& prefix) const;
    // Writes and decodes in the background; on success adopts the result with an undo step; then
    // `end(success)` on the main thread unless the editor closed meanwhile.
    void applyEdit(const std::string& prefix, Operation operation, std::function<void(bool)> end);
    void replaceRecording(const std::filesystem::path& url, GIFFile gif, const std::filesystem::path& old);
    void rebuildControls();
    void exitTrimMode();
    void exitFrameMode(bool restoringOriginalPlayer);
    void exitCropMode();
    void refreshFramePreview();
    void finishCopy(std::optional<std::vector<uint8_t>> bytes);
    void finishSave(const std::optional<std::filesystem::path>& copy, PartFile::Guard& pending);
    void finishAppend(const std::filesystem::path& segment, GIFFile base, std::filesystem::path oldFile);
    // Commits the current recording to the library, unless it is there already, under the name
    // of a new recording; true when the library holds it.
    bool commitToLibrary();
    void adopt(EditHistory::Snapshot snapshot, bool fromUndo);
    void backToNormal();
    void changed();
    bool idle() const { return mode_ == Mode::normal && !busy_ && !appending_ && !closed_; }

    Ports ports_;
    View* view_ = nullptr;
    GIFFile gif_;
    std::filesystem::path file_;
    // The recording's own file, as the editor got it; edits replace file_ with working files.
    std::filesystem::path openedFile_;
    int64_t frameCount_;
    OutputFormat format_;
    bool offersFrameModes_;
    Mode mode_ = Mode::normal;
    bool busy_ = false;
    bool saving_ = false;
    bool appending_ = false;
    bool closed_ = false;
    bool committed_ = false;
    // The quit's keeping failed: the recording stays for the next start.
    bool keptForNextStart_ = false;
    void releaseKept();
    bool sharing_ = false;
    EditHistory history_;

    TrimBarModel trimBar_;
    std::string trimLabel_;
    FrameScrubberModel scrubber_;
    std::set<int64_t> removed_;
    int64_t editPosition_ = 0;
    std::optional<int64_t> rangeAnchor_;
    std::unique_ptr<CropModel> crop_;
    std::string cropLabel_;
    std::unique_ptr<RecordingServices::ShareAnchor> shareAnchor_;
};

} // namespace movlark
