#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace movlark {

// The preview editor's earlier and undone states, each an encoded file the editor wrote. The
// editor holds the current state and hands it over at every step. While a snapshot lies in
// either stack its file belongs to the history; only record() deletes files (the undone ones,
// which a new edit makes unreachable). No depth limit. Main thread only.
class EditHistory {
public:
    struct Snapshot {
        std::filesystem::path url;
        int64_t frameCount = 0;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    const std::vector<Snapshot>& undoStack() const { return undo_; }
    const std::vector<Snapshot>& redoStack() const { return redo_; }
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }

    // `replaced` is the state a new edit replaces: pushed for undo; every undone state's file is
    // deleted (failures ignored) and the redo stack emptied.
    void record(Snapshot replaced);
    // The state to go back to, with `current` pushed for redo; none (and no change) when empty.
    std::optional<Snapshot> popUndo(Snapshot current);
    // The mirror of popUndo.
    std::optional<Snapshot> popRedo(Snapshot current);
    // Takes back the exchange of the last popUndo (`returned` is what it gave): the state that
    // stayed current leaves the redo stack and `returned` goes back on the undo stack. For a
    // snapshot that could not be adopted.
    void revertUndo(Snapshot returned);
    void revertRedo(Snapshot returned);

    // Every file of the undo stack, then of the redo stack, bottom to top.
    std::vector<std::filesystem::path> allURLs() const;

private:
    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
};

} // namespace movlark
