#include "Platform/TempFolder.hpp"

#include "Platform/Uuid.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace movlark::TempFolder {

namespace {
[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

std::filesystem::path folderLocation() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::filesystem::path(runtime) / "movlark";
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = (tmp && *tmp) ? tmp : "/tmp";
    return base / ("movlark-" + std::to_string(::getuid()));
}
} // namespace

std::filesystem::path privateFolder() {
    std::filesystem::path folder = folderLocation();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail(errno, "cannot create private temporary folder " + folder.string());
    // Open without following a link, then check what we actually opened.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) fail(errno, "private temporary folder is not a directory we can open: " + folder.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, "cannot inspect " + folder.string());
    if (st.st_uid != ::getuid()) fail(EPERM, "private temporary folder is owned by someone else: " + folder.string());
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        fail(errno, "cannot make private temporary folder private: " + folder.string());
    return folder;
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

} // namespace movlark::TempFolder
