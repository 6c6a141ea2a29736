#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// One way this desktop offers to pass a file on, as the share picker lists it.
struct ShareTarget {
    enum class Kind {
        openDefault, // the desktop's handler for the file's type (xdg-open)
        openWith,    // another installed application whose entry accepts the type
        copyFile,    // the file itself onto the clipboard, for pasting into a file manager
        email,       // a new message with the file attached (xdg-email)
        reveal,      // the file selected in the file manager
    };

    Kind kind;
    // What the trace reports as chosen: "open", "openWith:<desktop file id>", "copyFile",
    // "email", "reveal".
    std::string id;
    // Localised menu text; its key is the item's objectName ("share.openWith" for every
    // application, which carries its own name).
    std::string key;
    std::string title;
    // The program and its arguments for openWith and email (started detached, never through a
    // shell); empty for the others, which the picker carries out itself.
    std::vector<std::string> argv;
};

namespace ShareTargets {

// The picker's entries for `file` of type `mimeType`, in menu order: open with the default
// application, open with each other application whose desktop entry lists the type (by name;
// the default one and this application left out), copy the file, e-mail it when xdg-email is on
// PATH, show it in the file manager. Reads the installed desktop entries; runs nothing.
std::vector<ShareTarget> forFile(const std::filesystem::path& file, std::string_view mimeType);

// An application's command line for one file: its Exec with the file put where the first file
// or URL field code stood (%f, %F as the path; %u, %U as a file:// URL), or appended as a path
// when there is none. Empty when the Exec cannot be split.
std::vector<std::string> commandForFile(std::string_view exec, const std::filesystem::path& file);

} // namespace ShareTargets
} // namespace movlark
