#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Types/Image.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

// The small panel that announces a finished recording at the bottom-right corner of the screen
// and leaves by itself 5 s later; the pointer resting on it holds it; a click opens the file; a
// drag hands the file to another program. At most one panel is current: a new show replaces it.
//
// A temporary file (the capture that could not be moved into the library) is deleted when its
// panel goes away, unless a click opened it. One dragged out is not deleted then: the program
// it was dropped on may copy it after the drop, so it is deleted at the next show or at quit.
//
// The state and timing live here, toolkit-free, on `executor` (main thread); the panel itself
// comes from `Ports::makePanel`. Traces "thumbnail" {state: shown|dismissed, path, deleted}.
class FloatingThumbnailManager {
public:
    static constexpr double kDismissSeconds = 5.0;
    static constexpr int kStillMaxSide = 160;
    static constexpr int kMargin = 6;
    static constexpr int kScreenInset = 16;

    // One shown panel. present() puts it at its place (sliding in when animated); fadeOut()
    // takes it away and calls `done` once it is gone (at once when not animated).
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual void present(bool animated) = 0;
        virtual void fadeOut(bool animated, std::function<void()> done) = 0;
    };

    // What the panel reports back; handed to makePanel.
    struct Callbacks {
        std::function<void()> clicked;
        std::function<void()> entered;
        std::function<void()> exited;
        std::function<void()> dragEnded; // after a drag, whatever became of it
    };

    struct Ports {
        // The still of a file, fitting a square of the given side; none when it cannot be made.
        std::function<std::optional<Image>(const std::filesystem::path&, int maxSide)> extract;
        std::function<std::unique_ptr<Panel>(const std::filesystem::path& file, const Image& still,
                                             Callbacks)>
            makePanel;
        // Shows the file in a viewer window.
        std::function<void(const std::filesystem::path&)> open;
        // True when transitions are to be skipped.
        std::function<bool()> reduceMotion;
    };

    FloatingThumbnailManager(MainExecutor& executor, Ports ports);
    // Quit: deletes every temporary file still waiting for it.
    ~FloatingThumbnailManager();
    FloatingThumbnailManager(const FloatingThumbnailManager&) = delete;
    FloatingThumbnailManager& operator=(const FloatingThumbnailManager&) = delete;

    // The content size of a panel for a still of w × h points: the still with a 6-point margin.
    static std::pair<int, int> panelSize(int stillWidth, int stillHeight);
    // The panel's top-left corner in screen coordinates (y down) inside an available area:
    // 16 points from its right and bottom edges; the slide-in starts 10 points beyond the right.
    static std::pair<int, int> bottomRightOrigin(int areaX, int areaY, int areaWidth, int areaHeight,
                                                 int panelWidth, int panelHeight);
    static std::pair<int, int> offscreenRightOrigin(int areaX, int areaY, int areaWidth, int areaHeight,
                                                    int panelWidth, int panelHeight);

    void show(const std::filesystem::path& file, bool isTemporary);
    void dismiss();
    // Deletes the temporary files that drags left behind.
    void deletePending();

    bool isShown() const { return current_ != nullptr; }
    bool isTimerRunning() const { return timer_.has_value(); }
    const std::optional<std::filesystem::path>& currentFile() const { return file_; }
    bool isTemporary() const { return isTemporary_; }
    std::size_t fadingCount() const { return fading_.size(); }
    const std::vector<std::filesystem::path>& pendingDeletions() const { return pending_; }

private:
    void startDismissTimer();
    void stopDismissTimer();
    void onClicked(std::uint64_t serial);
    void onDragEnded(std::uint64_t serial);
    void finishFade(Panel* panel, std::optional<std::filesystem::path> toDelete, std::filesystem::path shown);

    MainExecutor& executor_;
    Ports ports_;
    std::unique_ptr<Panel> current_;
    std::optional<std::filesystem::path> file_;
    bool isTemporary_ = false;
    bool dragged_ = false;
    std::uint64_t serial_ = 0;
    std::optional<ScheduledTask> timer_;
    struct Fading {
        std::unique_ptr<Panel> panel;
        std::optional<std::filesystem::path> toDelete;
    };
    std::vector<Fading> fading_;
    std::vector<std::filesystem::path> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace movlark
