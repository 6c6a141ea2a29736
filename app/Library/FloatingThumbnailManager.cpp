/*
 * Takes one thumbnail panel at a time from show to its dismissal and on to the deletion of a
 * temporary file. The timer, a click, a drag and a new show all lead to dismiss, which moves the
 * panel from current_ to fading_; finishFade later destroys it and removes the file it owes. Files
 * that must wait collect in pending_ until deletePending runs. Callbacks can arrive late, so they
 * check alive_ before touching the manager, and the panel's input callbacks also compare the
 * serial of their show.
 */
#include "Library/FloatingThumbnailManager.hpp"

#include "Shell/Trace.hpp"

#include <algorithm>
#include <system_error>

namespace movlark {

FloatingThumbnailManager::FloatingThumbnailManager(MainExecutor& executor, Ports ports)
    : executor_(executor), ports_(std::move(ports)) {}

FloatingThumbnailManager::~FloatingThumbnailManager() {
    *alive_ = false;
    stopDismissTimer();
    // With alive_ false, no finishFade will run any more, so files still owed by the current and
    // the fading panels are gathered here and removed below.
    if (current_ && isTemporary_ && file_) pending_.push_back(*file_);
    // Panels still fading out owe their files too.
    for (Fading& fading : fading_)
        if (fading.toDelete) pending_.push_back(*fading.toDelete);
    deletePending();
}

std::pair<int, int> FloatingThumbnailManager::panelSize(int stillWidth, int stillHeight) {
    // A still of 160 × 90 gives a panel of 172 × 102.
    return {stillWidth + 2 * kMargin, stillHeight + 2 * kMargin};
}

std::pair<int, int> FloatingThumbnailManager::bottomRightOrigin(int areaX, int areaY, int areaWidth,
                                                                int areaHeight, int panelWidth,
                                                                int panelHeight) {
    // For an area of 1920 × 1080 at 0, 0 and a panel of 172 × 102, the corner is 1732, 962.
    return {areaX + areaWidth - panelWidth - kScreenInset, areaY + areaHeight - panelHeight - kScreenInset};
}

std::pair<int, int> FloatingThumbnailManager::offscreenRightOrigin(int areaX, int areaY, int areaWidth,
                                                                   int areaHeight, int, int panelHeight) {
    // Same height as the resting place, so the slide is purely horizontal. The panel's width does
    // not matter, since its left edge starts beyond the area.
    return {areaX + areaWidth + 10, areaY + areaHeight - panelHeight - kScreenInset};
}

void FloatingThumbnailManager::show(const std::filesystem::path& file, bool isTemporary) {
    // Dismissing comes first because it may still add a dragged file to pending_, which the next
    // call then empties.
    dismiss();
    deletePending();
    std::optional<Image> still = ports_.extract ? ports_.extract(file, kStillMaxSide) : std::nullopt;
    if (!still || !*still || !ports_.makePanel) return;
    file_ = file;
    isTemporary_ = isTemporary;
    dragged_ = false;
    // A new number for each show: callbacks of an earlier panel carry an older one and are
    // dropped, even if they arrive while this panel is current.
    const std::uint64_t serial = ++serial_;
    Callbacks callbacks;
    // The lambda holds its own share of the alive flag, so the flag can still be read after the
    // manager is destroyed, when this must not be used.
    callbacks.clicked = [this, serial, alive = alive_] {
        if (*alive) onClicked(serial);
    };
    callbacks.entered = [this, serial, alive = alive_] {
        if (*alive && serial == serial_ && current_) stopDismissTimer();
    };
    callbacks.exited = [this, serial, alive = alive_] {
        if (*alive && serial == serial_ && current_) startDismissTimer();
    };
    callbacks.dragEnded = [this, serial, alive = alive_] {
        // After the drag's own event handling has returned, as a separate turn.
        executor_.post([this, serial, alive] {
            if (*alive) onDragEnded(serial);
        });
    };
    current_ = ports_.makePanel(file, *still, std::move(callbacks));
    if (!current_) {
        file_.reset();
        isTemporary_ = false;
        return;
    }
    const bool animated = !(ports_.reduceMotion && ports_.reduceMotion());
    current_->present(animated);
    Trace::record("thumbnail", {{"state", "shown"}, {"path", file.string()}, {"deleted", false}});
    startDismissTimer();
}

void FloatingThumbnailManager::onClicked(std::uint64_t serial) {
    if (serial != serial_ || !current_ || !file_) return;
    // The viewer now shows the file: it must outlive the panel.
    isTemporary_ = false;
    if (ports_.open) ports_.open(*file_);
    dismiss();
}

void FloatingThumbnailManager::onDragEnded(std::uint64_t serial) {
    if (serial != serial_ || !current_) return;
    // Set before dismiss, which reads it to put a temporary file in pending_ instead of deleting
    // it after the fade.
    dragged_ = true;
    dismiss();
}

void FloatingThumbnailManager::dismiss() {
    stopDismissTimer();
    if (!current_) return;
    std::optional<std::filesystem::path> toDelete;
    const std::filesystem::path shown = file_.value_or(std::filesystem::path());
    if (isTemporary_ && file_) {
        // A drop target may still be copying a dragged file: it goes at the next show or quit.
        if (dragged_)
            pending_.push_back(*file_);
        else
            toDelete = file_;
    }
    std::unique_ptr<Panel> panel = std::move(current_);
    file_.reset();
    isTemporary_ = false;
    dragged_ = false;
    Panel* raw = panel.get();
    // The panel is owned by fading_ before its fade starts, so it outlives this call and a new
    // show can fill current_ meanwhile. raw stays valid when the vector grows, since only the
    // owning pointers move.
    fading_.push_back(Fading{std::move(panel), toDelete});
    const bool animated = !(ports_.reduceMotion && ports_.reduceMotion());
    // Without animation this may run before fadeOut returns; the state above is already cleared by
    // then.
    raw->fadeOut(animated, [this, raw, toDelete, shown, alive = alive_] {
        if (!*alive) return;
        // The panel may be calling from inside its own animation: it goes away a turn later.
        executor_.post([this, raw, toDelete, shown, alive] {
            if (*alive) finishFade(raw, toDelete, shown);
        });
    });
}

void FloatingThumbnailManager::finishFade(Panel* panel, std::optional<std::filesystem::path> toDelete,
                                          std::filesystem::path shown) {
    // The pointer is only compared, not dereferenced, because the panel may already be destroyed
    // if done was called twice. With no entry left, nothing is removed or traced again.
    auto found = std::find_if(fading_.begin(), fading_.end(),
                              [panel](const Fading& f) { return f.panel.get() == panel; });
    if (found == fading_.end()) return;
    fading_.erase(found);
    bool deleted = false;
    if (toDelete) {
        std::error_code error;
        // This overload reports failure through error instead of throwing, and returns false also
        // when the file was already gone. The result goes only into the trace.
        deleted = std::filesystem::remove(*toDelete, error);
    }
    Trace::record("thumbnail", {{"state", "dismissed"}, {"path", shown.string()}, {"deleted", deleted}});
}

void FloatingThumbnailManager::deletePending() {
    for (const std::filesystem::path& file : pending_) {
        std::error_code error;
        const bool deleted = std::filesystem::remove(file, error);
        Trace::record("thumbnail", {{"state", "deleted"}, {"path", file.string()}, {"deleted", deleted}});
    }
    pending_.clear();
}

void FloatingThumbnailManager::startDismissTimer() {
    // Each start counts the full five seconds again, so a pointer that leaves after a long rest
    // gives the panel another five.
    stopDismissTimer();
    timer_ = executor_.postAfter(kDismissSeconds, [this, alive = alive_] {
        if (!*alive) return;
        // This task is already running, so it is dropped here and dismiss finds no timer to
        // cancel.
        timer_.reset();
        dismiss();
    });
}

void FloatingThumbnailManager::stopDismissTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

} // namespace movlark
