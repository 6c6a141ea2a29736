#include "Platform/TempFolder.hpp"

#include "Foundation/Uuid.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace movlark::TempFolder {

namespace {
[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

// An absolute path from the environment, or none (XDG base directories ignore relative values).
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// Creates `folder` and any missing parents (0700 each), then makes sure the folder itself is a
// real directory of ours that only we can enter.
std::filesystem::path ensurePrivate(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        std::filesystem::path built;
        for (const auto& part : folder) {
            built /= part;
            if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
                fail(errno, "cannot create private folder " + folder.string());
        }
    }
    // Open without following a link, then check what we actually opened.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) fail(errno, "private folder is not a directory we can open: " + folder.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, "cannot inspect " + folder.string());
    if (st.st_uid != ::getuid()) fail(EPERM, "private folder is owned by someone else: " + folder.string());
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        fail(errno, "cannot make private folder private: " + folder.string());
    return folder;
}
} // namespace

std::filesystem::path cacheHome() {
    if (auto cache = absoluteVariable("XDG_CACHE_HOME")) return *cache;
    if (auto home = absoluteVariable("HOME")) return *home / ".cache";
    // No usable HOME: the account's home folder.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return std::filesystem::path(found->pw_dir) / ".cache";
    fail(ENOENT, "no home folder for the caches");
}

std::filesystem::path cacheFolder(std::string_view name) {
    return ensurePrivate(cacheHome() / "movlark" / name);
}

std::filesystem::path privateFolder() {
    return cacheFolder("tmp");
}

std::filesystem::path privateSubfolder(std::string_view name) {
    return ensurePrivate(privateFolder() / name);
}

std::filesystem::path socketFolder() {
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) return ensurePrivate(*runtime / "movlark");
    return privateFolder();
}

std::filesystem::path makePath(std::string_view prefix, std::string_view extension) {
    std::string name(prefix);
    name += makeUUIDString();
    name += extension;
    return privateFolder() / name;
}

UniqueFd createExclusive(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) fail(errno, "cannot create " + path.string());
    return fd;
}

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

int removeStaleFiles(const std::filesystem::path& folder, const std::string& prefix,
                     std::chrono::system_clock::time_point cutoff) {
    // Every lookup and deletion goes through this one descriptor, so a folder swapped for a link
    // while we work cannot redirect us elsewhere.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return 0;
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(folderFd));
    if (!listing) {
        ::close(folderFd);
        return 0;
    }
    const uid_t me = ::getuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only our own plain files: never a link, a folder or someone else's file that happens to
        // carry the name.
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        if (!(modificationTime(st) < cutoff)) continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

} // namespace movlark::TempFolder
