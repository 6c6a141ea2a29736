#pragma once

#include "Shell/NotificationCenter.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Library/GIFHistoryEntry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// The home window's library: the entries as the store holds them (newest first) and the selected
// entry's id. It reloads one main-thread turn after every library change notice, keeps the
// selection on the same entry where it can (else the newest entry; none stays none), deletes
// with a sensible next selection and moves the selection by steps without wrapping around.
// One per home window. Main thread.
class HomeLibraryModel {
public:
    // The store it reads and changes; by default GIFHistoryManager.
    struct Store {
        std::function<std::vector<GIFHistoryEntry>()> load;
        std::function<void(const std::string& id)> remove;
    };

    // Subscribes on `executor` to "gifHistoryChanged" of the default notification centre.
    explicit HomeLibraryModel(MainExecutor& executor);
    HomeLibraryModel(MainExecutor& executor, Store store);
    HomeLibraryModel(const HomeLibraryModel&) = delete;
    HomeLibraryModel& operator=(const HomeLibraryModel&) = delete;

    const std::vector<GIFHistoryEntry>& entries() const { return entries_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    // A click in the grid or list: selects that entry.
    void select(const std::optional<std::string>& id);

    void refresh();
    // Moves the selection off `id` when it is selected (to the next older entry, else the newer
    // one), removes the entry from the library and refreshes.
    void deleteEntry(const std::string& id);
    // Selects the entry `step` places after the selected one, clamped to the list; the first one
    // when nothing (or nothing shown) is selected.
    void moveSelection(int step);
    // Selects the entry `rows` rows below (above, when negative) the selected one in a grid of
    // `columns` columns, newest first along each row: the same column, or the last entry when the
    // row below ends before that column. A step past the first or last row leaves the selection
    // where it is; nothing (or nothing shown) selected selects the first entry.
    void moveSelectionByRows(int rows, int columns);

    // Called after every change of the entries or the selection (main thread).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    std::optional<std::string> neighborID(const std::string& id) const;
    // The position of the selected entry in `entries`; none when nothing shown is selected.
    std::optional<long> selectedIndex() const;
    void changed();

    Store store_;
    std::vector<GIFHistoryEntry> entries_;
    std::optional<std::string> selectedID_;
    std::function<void()> onChange_;
    NotificationCenter::Observation subscription_;
};

} // namespace movlark
