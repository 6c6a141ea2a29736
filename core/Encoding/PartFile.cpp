#include "Encoding/PartFile.hpp"

#include "Platform/Uuid.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace movlark::PartFile {

namespace {
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}
} // namespace

std::filesystem::path pathBeside(const std::filesystem::path& destination) {
    std::string name = ".";
    name.append(destination.filename().string()).append(".").append(makeUUIDString()).append(".part");
    return destination.parent_path() / name;
}

void checkReplaceable(const std::filesystem::path& destination) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("a folder is in the way", destination, EISDIR);
}

UniqueFd create(const std::filesystem::path& part) {
    UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) fail("could not create the part file", part, errno);
    return file;
}

void flushAndClose(UniqueFd& file, const std::filesystem::path& part) {
    if (::fsync(file.get()) != 0) {
        const int error = errno;
        file.reset();
        fail("could not flush", part, error);
    }
    if (file.reset() != 0) fail("could not close", part, errno);
}

void moveIntoPlace(const std::filesystem::path& part, const std::filesystem::path& destination) {
    if (::rename(part.c_str(), destination.c_str()) != 0)
        throw std::filesystem::filesystem_error("could not move the finished file into place", part,
                                                destination, std::error_code(errno, std::generic_category()));
}

void discard(const std::filesystem::path& path) noexcept {
    if (!path.empty()) ::unlink(path.c_str());
}

} // namespace movlark::PartFile
