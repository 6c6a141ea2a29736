#pragma once

#include "App/LaunchIntent.hpp"
#include "Shell/UnopenedFiles.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// The arguments of `movlark-app ARG…` read as the events a running application answers: items to
// open as documents, links (get-URL), the developer commands ("--show-home", "--show-thumbnail
// FILE [--temporary]", "--preview FILE") and plain flags, which ask for nothing here. A start with
// none of the first three is a reopen.
struct ArgumentEvents {
    std::vector<std::string> documents;
    std::vector<std::string> urls;
    std::vector<std::string> developerCommands;

    bool isReopen() const { return documents.empty() && urls.empty() && developerCommands.empty(); }
};

ArgumentEvents splitLaunchArguments(const std::vector<std::string>& args);

// The file an open-documents item names, when it is a GIF or a movie: a path (relative ones taken
// from `cwd`) or a local file: URI, whose extension is "gif" (the viewer shows it) or "mp4", "m4v",
// "mov", "webm", "mkv" (the desktop's video player plays it, as from the library), in any letter
// case. Every other URL (http:, movlark:, a file: URI of another host) and every other extension
// gives none.
std::optional<std::filesystem::path> documentPath(std::string_view item, const std::string& cwd);

// The most files one launch or one hand-over message opens: each becomes a viewer window with its
// animation decoded, and a message may name hundreds. The rest are left unopened, logged and named
// to the user.
inline constexpr std::size_t kMaxDocumentsPerMessage = 20;

// Cuts `files` to the first kMaxDocumentsPerMessage; returns how many it left out.
std::size_t keepDocumentsToOpen(std::vector<std::filesystem::path>& files);

// The open-documents items of one launch or hand-over, sorted: the files to open, in order (at
// most kMaxDocumentsPerMessage), and those left unopened, by reason: a local file of another kind
// (named by its file name), an item naming no file on this computer (as given), a GIF or movie
// past the limit (its file name). Empty items name nothing and are passed over.
struct SortedDocuments {
    std::vector<std::filesystem::path> files;
    UnopenedFiles unopened;
};
SortedDocuments sortDocuments(const std::vector<std::string>& items, const std::string& cwd);

// Exactly the login link; a trailing slash or another letter case is another link.
bool isLoginLaunchURL(std::string_view url);

// The reopen grace period after a login launch, in seconds of system uptime.
inline constexpr double kReopenGraceSeconds = 30.0;

// Whether a reopen shows the home window: always, except for a login launch less than 30 s ago
// while the home window is closed.
bool reopenShowsHome(LaunchIntent settled, double secondsSinceLaunch, bool homeWindowOpen);

// Seconds since boot, suspended time included (CLOCK_BOOTTIME).
double systemUptimeSeconds();

} // namespace movlark
