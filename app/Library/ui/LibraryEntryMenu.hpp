#pragma once

#include "Library/GIFHistoryEntry.hpp"

#include <QPoint>

#include <filesystem>
#include <functional>

class QMenu;
class QWidget;

namespace movlark {

class HomeLibraryModel;
class ViewerOpening;

// The menu of one library entry, built each time it opens, acting on that entry whether or not
// it is selected: Open, Copy to Clipboard, Share..., Show in File Manager, a divider, Remove from
// Library. Each item's objectName is the key of its text ("home.action.open", …). An entry whose
// file is gone does nothing and leaves the library; Remove asks no confirmation.
namespace LibraryEntryMenu {

// Builds the menu (for tests and exec()); `anchor` is the entry's cell or row: the share picker
// opens below it.
QMenu* build(const GIFHistoryEntry& entry, HomeLibraryModel& model, ViewerOpening& viewer, QWidget* anchor);
// Shows the menu at `globalPosition` until an item is chosen or it is dismissed.
void exec(const GIFHistoryEntry& entry, HomeLibraryModel& model, ViewerOpening& viewer, QWidget* anchor,
          const QPoint& globalPosition);

// Copy: the whole file onto the clipboard in its own format (png as APNG, mp4, webp, else GIF),
// with its file URL beside the bytes. A file that cannot be read logs "Movlark: recent-GIF copy
// could not read NAME" and leaves the clipboard as it was.
void copy(const std::string& entryID);

// The share picker (SharePicker) below `anchor`, or at the pointer without one. `onComplete`
// runs once after a choice or a dismissal, as its own turn.
void showSharePicker(const std::filesystem::path& file, QWidget* anchor, std::function<void()> onComplete);

} // namespace LibraryEntryMenu
} // namespace movlark
