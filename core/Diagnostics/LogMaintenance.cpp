/*
 * Trims a log folder in two passes: the first deletes files past an age limit unless their names
 * are spared, the second deletes oldest first until the rest fits a byte budget. The folder is
 * listed once, and the second pass works on what the first one kept. Clock, limits and folder are
 * arguments of the sweep; the launch entry point supplies the real ones.
 */
#include "Diagnostics/LogMaintenance.hpp"

#include "Diagnostics/LogFolder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace movlark::LogMaintenance {
namespace {

namespace fs = std::filesystem;

struct LogFile {
    fs::path url;
    // Seconds since 1970; none stands for an unknown date, which counts as the distant past.
    std::optional<double> modified;
    std::int64_t size = 0;
};

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

double secondsSinceEpoch(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The regular, non-hidden files directly in `directory`, in listing order. lstat: a link is not
// a regular file, so the sweep never follows one out of the folder.
std::vector<LogFile> listFiles(const fs::path& directory) {
    std::vector<LogFile> files;
    std::unique_ptr<DIR, DirClose> dir(::opendir(directory.c_str()));
    if (!dir) return files;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name.empty() || name[0] == '.') continue;
        // The name is resolved against the open directory handle, and an entry that vanished since
        // it was listed is skipped.
        struct stat info {};
        if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        files.push_back({directory / name, secondsSinceEpoch(info.st_mtim), static_cast<std::int64_t>(info.st_size)});
    }
    return files;
}

bool removeFile(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

} // namespace

fs::path logDirectory() { return LogFolder::path(); }

const std::set<std::string>& ageExemptNames() {
    static const std::set<std::string> names = {"crash.log"};
    return names;
}

std::vector<fs::path> sweep(const fs::path& directory, std::chrono::system_clock::time_point now,
                            double maxAgeSeconds, std::int64_t maxTotalBytes,
                            const std::set<std::string>& exemptNames) {
    std::vector<fs::path> removed;
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();

    std::vector<LogFile> retained;
    for (LogFile& file : listFiles(directory)) {
        const bool exempt = exemptNames.count(file.url.filename().string()) > 0;
        // The limit itself still passes: with a limit of 86400, a file 86400 seconds old stays and
        // one 86401 seconds old goes.
        const bool tooOld = !file.modified || nowSeconds - *file.modified > maxAgeSeconds;
        if (!exempt && tooOld && removeFile(file.url)) {
            removed.push_back(file.url);
            continue;
        }
        // A file that was too old but could not be deleted also lands here, so its bytes still
        // count towards the total.
        retained.push_back(std::move(file));
    }

    std::int64_t total = 0;
    for (const LogFile& file : retained) total += file.size;
    if (total <= maxTotalBytes) return removed;

    // Stable, so files with equal times keep their listing order. Two unknown dates compare as
    // equal, which keeps the ordering valid for the sort.
    std::stable_sort(retained.begin(), retained.end(), [](const LogFile& a, const LogFile& b) {
        // An unknown date is the oldest of all.
        if (!a.modified || !b.modified) return !a.modified && b.modified;
        return *a.modified < *b.modified;
    });
    for (const LogFile& file : retained) {
        if (total <= maxTotalBytes) break;
        // Only a successful deletion lowers the total; after a failure the next oldest file is
        // tried. With three files of 2 MiB and a 5 MiB limit, one deletion brings 6 down to 4 and
        // the loop stops.
        if (removeFile(file.url)) {
            removed.push_back(file.url);
            total -= file.size;
        }
    }
    return removed;
}

std::vector<fs::path> sweepAtLaunch() {
    return sweep(logDirectory(), std::chrono::system_clock::now(), kLaunchMaxAgeSeconds, kLaunchMaxTotalBytes,
                 ageExemptNames());
}

} // namespace movlark::LogMaintenance
