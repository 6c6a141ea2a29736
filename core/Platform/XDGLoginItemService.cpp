/*
 * Manages a desktop entry that makes the session start a program at login. No state is cached: the
 * folder is worked out from the environment and the entry read from disk on each query, so changes
 * made by other programs show up at once. Registration checks the program, builds the text,
 * creates the folder and then swaps the finished file into place. File and quoting failures on
 * that path reach the caller as LoginItemError.
 */
#include "Platform/XDGLoginItemService.hpp"

#include "Foundation/PartFile.hpp"
#include "Foundation/UserHome.hpp"
#include "Platform/DesktopEntry.hpp"
#include "Platform/LoginItemError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace movlark {

namespace {

namespace fs = std::filesystem;

// An autostart entry is a few hundred bytes; anything far larger is not ours to parse.
constexpr std::size_t maximumEntrySize = 1 << 20;

// The regular-file test matters because directories usually pass the X_OK check too. Symbolic
// links are followed.
bool isExecutableFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The entry's text, or none when it is missing or cannot be read (autostart could not read it
// either, so it starts nothing).
std::optional<std::string> readEntry(const fs::path& path) {
    // Non-blocking, so that a FIFO planted there cannot hang the caller; only a file counts.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // The type is checked on the open descriptor, so it describes the very file that is then read,
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each chunk, so memory use exceeds the limit by at most one buffer; a file
        // of exactly 1048576 bytes is still accepted.
        if (text.size() > maximumEntrySize) return std::nullopt;
    }
}

std::string describe(const fs::filesystem_error& error, const fs::path& entry) {
    return "could not write " + entry.string() + ": " + error.code().message();
}

} // namespace

XDGLoginItemService::XDGLoginItemService(std::string identifier, std::string displayName, fs::path program)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName)),
      program_(fs::absolute(std::move(program))) {}

fs::path XDGLoginItemService::autostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative value falls through to the folder under the user's home.
    if (config && *config == '/') return fs::path(config) / "autostart";
    return fs::path(userHomeFolder()) / ".config" / "autostart";
}

fs::path XDGLoginItemService::entryPath() const {
    return autostartFolder() / (identifier_ + ".desktop");
}

// A hidden entry counts as absent, so it yields notRegistered or notFound depending on the
// program. An unreadable or oversized entry is treated the same way.
LoginItemStatus XDGLoginItemService::status() const {
    const auto text = readEntry(entryPath());
    if (text && !DesktopEntry::isHidden(*text)) return LoginItemStatus::enabled;
    return isExecutableFile(program_) ? LoginItemStatus::notRegistered : LoginItemStatus::notFound;
}

std::string XDGLoginItemService::entryText() const {
    std::string exec;
    try {
        exec = DesktopEntry::execValue(program_.string());
    } catch (const std::invalid_argument& error) {
        throw LoginItemError("cannot start " + program_.string() +
                             " from an autostart entry: " + error.what());
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           displayName_ +
           "\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

void XDGLoginItemService::registerItem() {
    if (!isExecutableFile(program_)) throw LoginItemError("no program at " + program_.string());
    // Built before anything is written, so a path that cannot be expressed in Exec leaves the disk
    // untouched.
    const std::string text = entryText();
    const fs::path entry = entryPath();
    std::error_code created;
    // An already existing folder is not an error here.
    fs::create_directories(entry.parent_path(), created);
    if (created)
        throw LoginItemError("could not create " + entry.parent_path().string() + ": " + created.message());
    try {
        PartFile::checkReplaceable(entry);
        const fs::path part = PartFile::pathBeside(entry);
        UniqueFd file = PartFile::create(part);
        PartFile::Guard guard(part);
        PartFile::writeAll(file, text, part);
        PartFile::flushAndClose(file, part);
        // The text is written, flushed and closed before the move, so the entry's name never
        // refers to partial content. The guard is released only after the move succeeds.
        PartFile::moveIntoPlace(part, entry);
        guard.release();
    } catch (const fs::filesystem_error& error) {
        throw LoginItemError(describe(error, entry));
    }
}

void XDGLoginItemService::unregisterItem() {
    const fs::path entry = entryPath();
    // A missing entry counts as success, so unregistering twice is harmless.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
        throw LoginItemError("could not remove " + entry.string() + ": " + std::strerror(errno));
}

} // namespace movlark
