/*
 * Holds a copy of the stored list together with one selected id, and brings the two back into
 * agreement on every reload. Deletes go to the store and the list is then read again, so entries_
 * is never edited in place. The notice from the default store's own save brings a second refresh
 * on a later executor turn. Selection moves work on positions in the copy but keep only the id, so
 * a reordered list does not shift the selection.
 */
#include "Library/HomeLibraryModel.hpp"

#include "Library/GIFHistoryManager.hpp"
#include "Settings/SettingsNotification.hpp"

#include <algorithm>

namespace movlark {

HomeLibraryModel::HomeLibraryModel(MainExecutor& executor)
    : HomeLibraryModel(executor, Store{[] { return GIFHistoryManager::loadEntries(); },
                                       [](const std::string& id) { GIFHistoryManager::removeEntry(id); }}) {}

HomeLibraryModel::HomeLibraryModel(MainExecutor& executor, Store store) : store_(std::move(store)) {
    // This first load reaches no listener, since onChange_ cannot be set yet; the owner reads
    // entries() itself.
    refresh();
    // The centre hands each notice to the executor as its own turn, so a refresh never runs
    // inside the code that saved the library; the observation ends with the model.
    subscription_ = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::gifHistoryChanged), &executor, [this] { refresh(); });
}

void HomeLibraryModel::changed() {
    if (onChange_) onChange_();
}

void HomeLibraryModel::select(const std::optional<std::string>& id) {
    if (id == selectedID_) return;
    selectedID_ = id;
    changed();
}

void HomeLibraryModel::refresh() {
    entries_ = store_.load ? store_.load() : std::vector<GIFHistoryEntry>{};
    if (selectedID_) {
        const bool present = std::any_of(entries_.begin(), entries_.end(), [&](const GIFHistoryEntry& entry) {
            return entry.id == *selectedID_;
        });
        // With nothing selected the block is skipped, so a reload never makes a selection by
        // itself.
        if (!present) selectedID_ = entries_.empty() ? std::nullopt : std::optional(entries_.front().id);
    }
    changed();
}

std::optional<std::string> HomeLibraryModel::neighborID(const std::string& id) const {
    auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const GIFHistoryEntry& e) { return e.id == id; });
    if (found == entries_.end()) return std::nullopt;
    if (std::next(found) != entries_.end()) return std::next(found)->id;
    if (found != entries_.begin()) return std::prev(found)->id;
    return std::nullopt;
}

void HomeLibraryModel::deleteEntry(const std::string& id) {
    // The neighbour must be found while the entry is still listed; afterwards refresh() would fall
    // back to the newest. In A, B, C, deleting B selects C and deleting C selects B.
    if (selectedID_ == id) selectedID_ = neighborID(id);
    if (store_.remove) store_.remove(id);
    refresh();
}

std::optional<long> HomeLibraryModel::selectedIndex() const {
    if (!selectedID_) return std::nullopt;
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const GIFHistoryEntry& e) { return e.id == *selectedID_; });
    if (found == entries_.end()) return std::nullopt;
    return static_cast<long>(found - entries_.begin());
}

void HomeLibraryModel::moveSelection(int step) {
    if (entries_.empty()) return;
    const std::optional<long> current = selectedIndex();
    if (!current) {
        select(entries_.front().id);
        return;
    }
    const long count = static_cast<long>(entries_.size());
    // With 5 entries, a step of 4 from index 3 gives 7, clamped to 4; select() then ignores an
    // unchanged id.
    const long index = std::clamp(*current + step, 0L, count - 1);
    select(entries_[static_cast<std::size_t>(index)].id);
}

void HomeLibraryModel::moveSelectionByRows(int rows, int columns) {
    if (entries_.empty()) return;
    const std::optional<long> current = selectedIndex();
    if (!current) {
        select(entries_.front().id);
        return;
    }
    const long count = static_cast<long>(entries_.size());
    const long width = std::max(1, columns);
    const long row = *current / width + rows;
    // With 10 entries in 4 columns, down from index 7 is row 2, the last, and 11 is cut to 9; down
    // from 9 is row 3, so nothing moves.
    if (row < 0 || row > (count - 1) / width) return;
    const long index = std::min(*current + static_cast<long>(rows) * width, count - 1);
    select(entries_[static_cast<std::size_t>(index)].id);
}

} // namespace movlark
