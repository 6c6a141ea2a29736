#include "Platform/PartFileNotes.hpp"

#include "Foundation/FileBytes.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/PartFileName.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace movlark::PartFileNotes {

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtension = ".note";
// A note holds one path.
constexpr std::uintmax_t kMaximumNoteBytes = 64 * 1024;
// What a program that writes sweeps once, and how old a part file in our own folders must be to
// go: a writer at work changes its file far more often than that.
constexpr auto kLeftLongAgo = std::chrono::hours(1);
// A folder of ours that receives many files (a cache of thumbnails) is listed once in a while,
// not once per file.
constexpr auto kOwnFolderSweepInterval = std::chrono::minutes(10);

// A regular file of this user, not through a link, last changed before `cutoff` (when given).
bool ownRegularFile(const fs::path& path,
                    std::optional<std::chrono::system_clock::time_point> cutoff = std::nullopt) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if (!cutoff) return true;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed <= *cutoff;
}

bool namedAsPartFile(const fs::path& path) {
    return path.is_absolute() && isPartFileName(path.filename().string());
}

bool within(const fs::path& folder, const fs::path& root) {
    const fs::path relative = folder.lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// This program's caches (the private folder among them) and its settings folder; none without a
// home, and then the part file is noted (or said to be unnoted) as any other.
bool inOwnFolder(const fs::path& part) noexcept {
    try {
        const fs::path folder = fs::absolute(part).lexically_normal().parent_path();
        return within(folder, TempFolder::cacheHome() / "movlark") ||
               within(folder, PreferencesStore::folder());
    } catch (const std::exception&) {
        return false;
    }
}

void sweepOwnFolderNowAndThen(const fs::path& folder) {
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> lastSwept;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        auto [entry, added] = lastSwept.try_emplace(folder.string(), now);
        if (!added) {
            if (now - entry->second < kOwnFolderSweepInterval) return;
            entry->second = now;
        }
    }
    removeStalePartFiles(folder, kLeftLongAgo);
}

// The notes this process keeps: part file → its note.
std::mutex gNotesLock;
std::map<std::string, fs::path> gNotes;

// Writing a note goes through a part file of its own, which needs no note.
thread_local bool tNoting = false;

void begin(const fs::path& part) noexcept {
    if (tNoting) return;
    tNoting = true;
    try {
        static std::once_flag swept;
        std::call_once(swept, [] { sweep(TempFolder::privateFolder(), kLeftLongAgo); });
        if (inOwnFolder(part)) {
            sweepOwnFolderNowAndThen(part.parent_path());
        } else {
            const fs::path note = TempFolder::makePath(kFilePrefix, kExtension);
            PartFile::replaceWith(note, fs::absolute(part).string(), mode_t{0600});
            std::lock_guard lock(gNotesLock);
            gNotes[part.native()] = note;
        }
    } catch (const std::exception& e) {
        log::warning(std::string("Movlark: no note kept of the part file ") + part.string() + ": " +
                     e.what());
    }
    tNoting = false;
}

void end(const fs::path& part) noexcept {
    fs::path note;
    try {
        std::lock_guard lock(gNotesLock);
        const auto found = gNotes.find(part.native());
        if (found == gNotes.end()) return;
        note = std::move(found->second);
        gNotes.erase(found);
    } catch (const std::exception&) {
        return; // the note stays for a later sweep
    }
    std::error_code ignored;
    fs::remove(note, ignored);
}

} // namespace

void install() {
    static const PartFile::Recorder recorder{&begin, &end};
    PartFile::setRecorder(&recorder);
}

int sweep(const fs::path& folder, std::chrono::seconds olderThan) noexcept {
    int removed = 0;
    try {
        const auto cutoff = std::chrono::system_clock::now() - olderThan;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), last; !error && it != last; it.increment(error)) {
            const fs::path& note = it->path();
            if (!note.filename().string().starts_with(kFilePrefix) || note.extension() != kExtension)
                continue;
            if (!ownRegularFile(note, cutoff)) continue;
            try {
                const fs::path part = readRegularFileText(note, kMaximumNoteBytes);
                if (namedAsPartFile(part) && ownRegularFile(part)) {
                    // Still being written, by a writer of another process: its note stays.
                    if (!ownRegularFile(part, cutoff)) continue;
                    std::error_code ignored;
                    if (fs::remove(part, ignored)) {
                        log::info("Movlark: removed " + part.string() + ", left by a write that was cut off");
                        ++removed;
                    }
                }
            } catch (const std::exception& e) {
                log::warning("Movlark: a note of a part file does not read (" + note.string() +
                             "): " + e.what());
            }
            std::error_code ignored;
            fs::remove(note, ignored);
        }
    } catch (const std::exception& e) {
        log::warning(std::string("Movlark: part files of cut-off writes not swept: ") + e.what());
    }
    return removed;
}

} // namespace movlark::PartFileNotes
