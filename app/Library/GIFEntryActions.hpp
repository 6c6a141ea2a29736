#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace movlark::GIFEntryActions {

// What every place that shows a library entry does with it. An entry whose file is gone (or
// whose bookmark no longer resolves) leaves the library the moment an action finds it so, and a
// notice names its file; the store's save then tells every view. Main thread.

// The entry's file; none when the id is not in the library or its file is gone (then removed).
std::optional<std::filesystem::path> resolve(const std::string& entryID);

// Shows the entry's file selected in the file manager (org.freedesktop.FileManager1, else its
// folder opened).
void reveal(const std::string& entryID);

} // namespace movlark::GIFEntryActions
