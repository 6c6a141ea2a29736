#pragma once

#include "Foundation/UniqueFd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace movlark::PartFile {

// Every file written at a caller's path is first written into a hidden part file beside it,
// ".<destination name>.<UUID>.part" in the destination's folder, and renamed onto the destination
// only once it is complete and flushed. The rename is on the same volume, so the destination is
// either what it was or the whole new file, never a half-written one; a failed or cancelled write
// removes only the part file. The source of a conversion may be the destination itself: it is
// read completely before the rename.
//
// The path given out is remembered as a live part file until it is moved into place or
// discarded, so that a program ended by a signal can remove what it was writing (below), and
// told to the installed Recorder, if any.
std::filesystem::path pathBeside(const std::filesystem::path& destination);

// From now on SIGTERM, SIGHUP and SIGINT, where they would end the program outright (their
// default action), first remove every live part file and then end it as before: a render
// stopped by `kill` leaves no hidden file beside its output. Signals the program ignores or
// handles itself stay as they are. Call once, early in a program's main.
void removeLiveOnTermination();

// Removes every live part file now; safe in a signal handler.
void removeLive() noexcept;

// A record of the part files this process makes, kept where their folder is not: a writer
// killed outright (SIGKILL, a crash, a power cut) runs no handler, and only such a record lets a
// later run remove its part file from a folder that is not ours. `begin` hears of each path
// pathBeside gives out, before the file is created; `end` once that path is moved into place or
// discarded (it may also hear of paths it never saw: it ignores those). Neither may throw. With
// none installed (the default) part files are made as before, without a record.
struct Recorder {
    void (*begin)(const std::filesystem::path& part) noexcept;
    void (*end)(const std::filesystem::path& part) noexcept;
};
// Installs `recorder` for the rest of the process (it must outlive every writer), or none.
void setRecorder(const Recorder* recorder) noexcept;

// `part` is no longer live: renamed into place by the caller itself (moveIntoPlace and discard
// say so on their own).
void settled(const std::filesystem::path& part) noexcept;

// Throws std::filesystem::filesystem_error (EISDIR) when a folder stands at `destination`, which
// the final rename could never replace; anything else there (a file, a link) is fine. Lets a
// writer refuse before doing the work.
void checkReplaceable(const std::filesystem::path& destination);

// Why no file could be written at `destination`, checked the way the write would go: its
// folder ("." for a bare name) must exist and be a folder, no folder may stand at the
// destination, and a part file must be creatable there: one is created and removed at once, so
// read-only mounts, access rules and full disks show as they would to the writer (permission
// bits alone say nothing for a privileged user). A sentence such as "the folder 'out' does not
// exist"; none when a write can begin. Lets a long job refuse an output before doing the work.
std::optional<std::string> whyUnwritable(const std::filesystem::path& destination);

// Creates `part` for writing: O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, so it is never an
// existing file or a link planted there, with `mode` less the umask (0600 for a file that must
// stay private, such as a recording). Throws std::filesystem::filesystem_error.
UniqueFd create(const std::filesystem::path& part, mode_t mode = 0666);

// Copies the regular file `from` into the part file `part`, created as create(part, mode) does,
// and flushes it to disk. Throws std::filesystem::filesystem_error: `from` unreadable or not a
// regular file (a pipe or device would never end or is no file to save), `part` not creatable,
// a failed write or flush. The caller owns `part` (a Guard) and moves it into place.
void copyInto(const std::filesystem::path& from, const std::filesystem::path& part, mode_t mode = 0666);

// Writes all of `bytes` into `file`, the open part file `part`, going on after interrupted
// writes. Throws std::filesystem::filesystem_error naming `part`.
void writeAll(const UniqueFd& file, std::span<const uint8_t> bytes, const std::filesystem::path& part);
void writeAll(const UniqueFd& file, std::string_view bytes, const std::filesystem::path& part);

// The whole round for content already in memory: a part file beside `destination`, all of
// `bytes`, flushed, renamed onto `destination`; the part file is removed on every failure. Without
// `exactMode` the file is created 0666 less the umask, as any new file; with it, the file is
// created 0600 and given exactly that mode before the rename (an executable script, a state file
// that must stay private), whatever the umask. The folder must exist. Throws std::system_error
// whose what() names the failing step: "no file name in '<destination>'", "could not create a
// file in <folder>", "could not write <part>", "could not set the permissions of <part>",
// "could not replace <destination>".
void replaceWith(const std::filesystem::path& destination, std::span<const uint8_t> bytes,
                 std::optional<mode_t> exactMode = std::nullopt);
void replaceWith(const std::filesystem::path& destination, std::string_view bytes,
                 std::optional<mode_t> exactMode = std::nullopt);

// Flushes `file` to disk and closes it (the descriptor is closed either way). Throws
// std::filesystem::filesystem_error naming `part` when either step fails: a file whose last
// bytes may not have reached the disk must not replace the destination.
void flushAndClose(UniqueFd& file, const std::filesystem::path& part);

// Renames `part` onto `destination`, replacing a file or link there atomically (a link is
// replaced, never followed). Throws std::filesystem::filesystem_error.
void moveIntoPlace(const std::filesystem::path& part, const std::filesystem::path& destination);

// Removes `path`, ignoring every failure (nothing there included).
void discard(const std::filesystem::path& path) noexcept;

// Removes a part file on every way out of a scope unless it was released (after the rename).
class Guard {
public:
    explicit Guard(std::filesystem::path part) : part_(std::move(part)) {}
    ~Guard() {
        if (!part_.empty()) discard(part_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // After the rename: the part file is the destination now.
    void release() noexcept {
        settled(part_);
        part_.clear();
    }

private:
    std::filesystem::path part_;
};

} // namespace movlark::PartFile
