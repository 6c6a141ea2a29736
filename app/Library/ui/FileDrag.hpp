#pragma once

#include <QPixmap>

#include <filesystem>

class QWidget;

namespace movlark {

// Drags `file` out of `source` as a copy (a file: URL in text/uri-list, which Qt's X11 layer also
// offers as text/x-moz-url and text/plain), showing `image` under the pointer. Blocks in Qt's
// drag loop until the drop or the cancel, like QDrag::exec.
//
// An X11 drop target asks for the data after the drop, when this has returned already: GTK
// programs convert the XDND selection only once they have the drop message. Qt answers that
// request from the drag object it keeps for the drop, so the drag must outlive both this call and
// `source` (a floating thumbnail goes as soon as its drag ends). Qt's X11 layer deletes the drag
// once the target says it has finished (or after it stopped waiting for that); a drag Qt does not
// delete stays with the application until it quits.
void dragFileOut(QWidget* source, const std::filesystem::path& file, const QPixmap& image);

} // namespace movlark
