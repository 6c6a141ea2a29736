/*
 * Sorts what a launch or hand-over names into commands, links and documents, and decides whether a
 * reopen shows the home window. splitLaunchArguments() divides arguments by their form;
 * sortDocuments() resolves each item to a local path and judges it by its extension. Paths are
 * handled as text and the disk is not consulted, so a file that does not exist can still be listed
 * as one to open.
 */
#include "App/LaunchEvents.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movlark {

namespace {

// The scheme of a URL ("http" of "http://…"), when `item` starts with one.
std::optional<std::string> urlScheme(std::string_view item) {
    // Only a colon preceded by nothing but scheme characters counts. "dir/a:b.gif" has a slash
    // before the colon and stays a path, but "a:b.gif" reads as a URL with the scheme "a"; written
    // "./a:b.gif" it is a path again.
    const auto colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(item[0]))) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(item[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string scheme(item.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%20" becomes 2 * 16 + 0 = 32, a space. A cut-off or non-hexadecimal escape makes the whole text
// fail instead of passing through half decoded.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        // A zero byte would end the path early in system calls, which would then name a different
        // file from the one shown.
        if (c == '\0') return std::nullopt;
        decoded += c;
        i += 2;
    }
    return decoded;
}

// The local path of a file: URI: "file:///p", "file://localhost/p" or "file:/p"; the query and
// fragment are not part of the path.
std::optional<std::filesystem::path> fileURIPath(std::string_view uri) {
    std::string_view rest = uri.substr(uri.find(':') + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string host(rest.substr(0, slash));
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    const auto decoded = percentDecoded(rest);
    if (!decoded) return std::nullopt;
    return std::filesystem::path(*decoded);
}

// The file on this computer an open-documents item names, whatever its kind: a path (relative ones
// taken from `cwd`) or a local file: URI.
std::optional<std::filesystem::path> localPath(std::string_view item, const std::string& cwd) {
    if (item.empty() || item.find('\0') != std::string_view::npos) return std::nullopt;
    if (const auto scheme = urlScheme(item)) {
        if (*scheme != "file") return std::nullopt;
        return fileURIPath(item);
    }
    std::filesystem::path path(item);
    if (path.is_relative() && !cwd.empty()) path = std::filesystem::path(cwd) / path;
    return path;
}

// A file's name as a person knows it; the whole item when the path ends in a folder separator.
std::string shownName(const std::filesystem::path& path, std::string_view item) {
    const std::string name = path.filename().string();
    return name.empty() ? std::string(item) : name;
}

// A file called just ".gif" has no extension by the rules of std::filesystem, so it is not a
// document.
bool hasDocumentExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* opened : {".gif", ".mp4", ".m4v", ".mov", ".webm", ".mkv"})
        if (extension == opened) return true;
    return false;
}

} // namespace

ArgumentEvents splitLaunchArguments(const std::vector<std::string>& args) {
    ArgumentEvents split;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--show-home") {
            split.developerCommands.push_back(arg);
        } else if ((arg == "--show-thumbnail" || arg == "--preview") && i + 1 < args.size()) {
            // The next argument is taken as the file even if it starts with a dash. When nothing
            // follows, the flag does not reach this branch and is skipped like other plain flags.
            split.developerCommands.push_back(arg);
            split.developerCommands.push_back(args[++i]);
            // `i` now stands on the file, so this looks one argument further. "--temporary"
            // anywhere else is passed over as a plain flag.
            if (arg == "--show-thumbnail" && i + 1 < args.size() && args[i + 1] == "--temporary") {
                split.developerCommands.push_back(args[++i]);
            }
        } else if (arg.empty() || arg[0] == '-') {
            continue;
        } else if (const auto scheme = urlScheme(arg); scheme && *scheme != "file") {
            split.urls.push_back(arg);
        } else {
            // Bare paths and file: URIs both land here unchecked; sortDocuments() can tell later
            // which of them can be opened.
            split.documents.push_back(arg);
        }
    }
    return split;
}

std::optional<std::filesystem::path> documentPath(std::string_view item, const std::string& cwd) {
    std::optional<std::filesystem::path> path = localPath(item, cwd);
    if (!path || !hasDocumentExtension(*path)) return std::nullopt;
    return path;
}

// With 23 files, the first 20 stay and 3 is returned; with 20 or fewer, nothing changes.
std::size_t keepDocumentsToOpen(std::vector<std::filesystem::path>& files) {
    if (files.size() <= kMaxDocumentsPerMessage) return 0;
    const std::size_t left = files.size() - kMaxDocumentsPerMessage;
    files.resize(kMaxDocumentsPerMessage);
    return left;
}

SortedDocuments sortDocuments(const std::vector<std::string>& items, const std::string& cwd) {
    SortedDocuments sorted;
    for (const std::string& item : items) {
        if (item.empty()) continue;
        if (std::optional<std::filesystem::path> file = documentPath(item, cwd)) {
            sorted.files.push_back(std::move(*file));
        } else if (const std::optional<std::filesystem::path> local = localPath(item, cwd)) {
            // documentPath() has already refused the item, so a local path here means that only
            // its extension was wrong.
            sorted.unopened.otherKinds.push_back(shownName(*local, item));
        } else {
            sorted.unopened.notLocal.push_back(item);
        }
    }
    // The names past the limit have to be collected before keepDocumentsToOpen() cuts them off.
    // With 22 files, those at indexes 20 and 21 are recorded.
    for (std::size_t i = kMaxDocumentsPerMessage; i < sorted.files.size(); ++i)
        sorted.unopened.overLimit.push_back(sorted.files[i].filename().string());
    keepDocumentsToOpen(sorted.files);
    sorted.unopened.limit = kMaxDocumentsPerMessage;
    return sorted;
}

bool isLoginLaunchURL(std::string_view url) {
    return url == kLoginLaunchURL;
}

// All three conditions must hold to keep the home window closed: 10 seconds after a login launch
// with no home window gives false, while at exactly 30 seconds the result is true.
bool reopenShowsHome(LaunchIntent settled, double secondsSinceLaunch, bool homeWindowOpen) {
    return !(settled == LaunchIntent::login && secondsSinceLaunch < kReopenGraceSeconds && !homeWindowOpen);
}

// This clock does not jump when the date or time is set, so the difference between two readings is
// real elapsed time.
double systemUptimeSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace movlark
