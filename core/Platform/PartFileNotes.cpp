#include "Platform/PartFileNotes.hpp"

#include "Foundation/FileBytes.hpp"
#include "Foundation/PartFile.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace movlark::PartFileNotes {

namespace {

constexpr const char* kExtension = ".note";
// A note holds one path.
constexpr std::uintmax_t kMaximumNoteBytes = 64 * 1024;

// A regular file of this user, not through a link, last changed before `cutoff` (when given).
bool ownRegularFile(const std::filesystem::path& path,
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

bool namedAsPartFile(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return path.is_absolute() && name.size() > 6 && name.starts_with('.') && name.ends_with(".part");
}

} // namespace

Scope::Scope(const std::filesystem::path& part) noexcept {
    try {
        const std::filesystem::path note = TempFolder::makePath(kFilePrefix, kExtension);
        PartFile::replaceWith(note, std::filesystem::absolute(part).string(), mode_t{0600});
        note_ = note;
    } catch (const std::exception& e) {
        log::warning(std::string("Movlark: no note kept of the part file ") + part.string() + ": " +
                     e.what());
    }
}

Scope::~Scope() {
    if (!note_) return;
    std::error_code ignored;
    std::filesystem::remove(*note_, ignored);
}

int sweep(const std::filesystem::path& folder, std::chrono::seconds olderThan) noexcept {
    int removed = 0;
    try {
        const auto cutoff = std::chrono::system_clock::now() - olderThan;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::filesystem::path& note = it->path();
            if (!note.filename().string().starts_with(kFilePrefix) || note.extension() != kExtension)
                continue;
            if (!ownRegularFile(note, cutoff)) continue;
            try {
                const std::filesystem::path part = readRegularFileText(note, kMaximumNoteBytes);
                std::error_code ignored;
                if (namedAsPartFile(part) && ownRegularFile(part) && std::filesystem::remove(part, ignored)) {
                    log::info("Movlark: removed " + part.string() + ", left by a save that was cut off");
                    ++removed;
                }
            } catch (const std::exception& e) {
                log::warning("Movlark: a note of a part file does not read (" + note.string() +
                             "): " + e.what());
            }
            std::error_code ignored;
            std::filesystem::remove(note, ignored);
        }
    } catch (const std::exception& e) {
        log::warning(std::string("Movlark: part files of cut-off saves not swept: ") + e.what());
    }
    return removed;
}

} // namespace movlark::PartFileNotes
