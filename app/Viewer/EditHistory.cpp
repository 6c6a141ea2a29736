/*
 * Moves snapshots between two stacks whose backs hold the nearest states. A pop hands out one
 * snapshot and pushes the caller's current one on the other stack; the matching revert reverses
 * that exchange, so it must come before any other change to the stacks.
 */
#include "Viewer/EditHistory.hpp"

#include <system_error>

namespace movlark {

void EditHistory::record(Snapshot replaced) {
    undo_.push_back(std::move(replaced));
    for (const Snapshot& undone : redo_) {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, so one undeletable file does
        // not keep the rest, or the redo stack, from being cleared.
        std::filesystem::remove(undone.url, ignored);
    }
    redo_.clear();
}

std::optional<EditHistory::Snapshot> EditHistory::popUndo(Snapshot current) {
    if (undo_.empty()) return std::nullopt;
    Snapshot back = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(std::move(current));
    return back;
}

std::optional<EditHistory::Snapshot> EditHistory::popRedo(Snapshot current) {
    if (redo_.empty()) return std::nullopt;
    Snapshot back = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(std::move(current));
    return back;
}

// With A to undo and B current, popUndo() leaves B on the redo stack; this drops B and puts A
// back.
void EditHistory::revertUndo(Snapshot returned) {
    if (!redo_.empty()) redo_.pop_back();
    undo_.push_back(std::move(returned));
}

void EditHistory::revertRedo(Snapshot returned) {
    if (!undo_.empty()) undo_.pop_back();
    redo_.push_back(std::move(returned));
}

std::vector<std::filesystem::path> EditHistory::allURLs() const {
    std::vector<std::filesystem::path> urls;
    urls.reserve(undo_.size() + redo_.size());
    for (const Snapshot& s : undo_) urls.push_back(s.url);
    for (const Snapshot& s : redo_) urls.push_back(s.url);
    return urls;
}

} // namespace movlark
