#include "Library/GIFEntryActions.hpp"

#include "Library/GIFHistoryManager.hpp"
#include "Platform/Log.hpp"
#include "Platform/Workspace.hpp"
#include "Shell/NotificationManager.hpp"

#include <algorithm>

namespace movlark::GIFEntryActions {

std::optional<std::filesystem::path> resolve(const std::string& entryID) {
    const std::vector<GIFHistoryEntry> entries = GIFHistoryManager::loadEntries();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const GIFHistoryEntry& e) { return e.id == entryID; });
    if (found == entries.end()) return std::nullopt;
    if (std::optional<std::filesystem::path> url = GIFHistoryManager::resolveURL(*found)) return url;
    // The user asked for this very entry: its leaving is said, not left to be noticed.
    log::info("Movlark: the file of library entry " + entryID + " is gone; the entry is removed");
    NotificationManager::notifyLibraryEntryGone(found->filename);
    GIFHistoryManager::removeEntry(entryID);
    return std::nullopt;
}

void reveal(const std::string& entryID) {
    // Access to a resolved file is always granted on this desktop: nothing to start or stop.
    if (std::optional<std::filesystem::path> url = resolve(entryID)) Workspace::revealSelecting(*url);
}

} // namespace movlark::GIFEntryActions
