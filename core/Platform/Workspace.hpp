#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace movlark::Workspace {

enum class Action {
    revealSelecting, // show a file selected in the file manager
    open,            // open a folder (or file) with the desktop's handler
};

// Shows `file` selected in the file manager: org.freedesktop.FileManager1.ShowItems over the
// session bus; when no file manager answers (within 2 s), opens the file's folder instead.
// Never throws. Whether anything appeared is not known.
void revealSelecting(const std::filesystem::path& file);

// Opens `path` (a folder, or a file such as a movie) with the desktop's default application for
// it (xdg-open, argv, detached). Never throws. False when no opener could be started (xdg-open
// is missing); whether the desktop then found an application is not known.
bool open(const std::filesystem::path& path);

// "file://" + the path with every byte outside the unreserved set and "/" percent-encoded.
std::string fileURI(const std::filesystem::path& path);

// Tests and the developer tool see what would be shown instead: while an override is set, both
// calls hand it the action and the path and do nothing else. Returns the previous override;
// an empty function restores the real behaviour.
using Override = std::function<void(Action, const std::filesystem::path&)>;
Override setOverride(Override override);

} // namespace movlark::Workspace
