#pragma once

#include <QPoint>

#include <filesystem>
#include <functional>

class QMenu;
class QWidget;

namespace movlark::SharePicker {

// The share picker of this desktop: a popup menu ("sharePicker") of the ways to pass `file` on
// (ShareTargets::forFile; each item's objectName is its key), with its top-left corner at
// `globalPosition`, or its bottom-left corner there when `upwards` (kept on screen by the menu
// itself). Choosing an item carries it out; then,
// or when the menu closes without a choice (Escape, a click elsewhere, close() from outside),
// `onDone` runs once with whether an item was chosen, on a later turn of the event loop, and
// the trace gets "share" {path, chosen: the item's id or null}. The menu deletes itself once
// closed. GUI thread.
QMenu* show(const std::filesystem::path& file, const QPoint& globalPosition, bool upwards,
            std::function<void(bool chosen)> onDone);

} // namespace movlark::SharePicker
