#include "Encoding/DiskFrameWriter.hpp"

#include "Platform/Log.hpp"
#include "Platform/UniqueFd.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace movlark {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::chrono::system_clock::time_point modificationTime(const struct stat& st) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

} // namespace

int DiskFrameWriter::sweepOrphans(const std::filesystem::path& folder, double olderThanSeconds) {
    return sweepOrphans(folder, olderThanSeconds, std::chrono::system_clock::now());
}

int DiskFrameWriter::sweepOrphans(const std::filesystem::path& folder, double olderThanSeconds,
                                  std::chrono::system_clock::time_point now) {
    // Every lookup and deletion goes through this one descriptor, so a folder swapped for a link
    // while we work cannot redirect us elsewhere.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd) return 0;
    const int dirFd = folderFd.get();
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(folderFd.release()));
    if (!listing) {
        ::close(dirFd);
        return 0;
    }

    if (std::isnan(olderThanSeconds)) return 0;
    // Clamped into what the clock's nanosecond count can hold (about ±126 years).
    const double age = std::clamp(olderThanSeconds, -4.0e9, 4.0e9);
    const auto cutoff = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(age));
    const std::size_t prefixLength = std::strlen(kFilePrefix);
    const uid_t me = ::getuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (std::strncmp(entry->d_name, kFilePrefix, prefixLength) != 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only our own plain files: never a link, a folder or someone else's file that happens to
        // carry the name.
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        if (!(modificationTime(st) < cutoff)) continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
    }

    if (removed > 0)
        log::info("Movlark: swept " + std::to_string(removed) +
                  " orphaned frame-store file(s) from a prior session");
    return removed;
}

} // namespace movlark
