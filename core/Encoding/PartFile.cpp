/*
 * Supplies the steps for writing an output under a temporary name and then renaming it over the
 * destination. The file is made by create or copyInto, must be flushed and closed, and then goes
 * to moveIntoPlace, or to discard when something failed. System errors are thrown as
 * filesystem_error with the errno value, except in discard, which ignores them.
 */
#include "Encoding/PartFile.hpp"

#include "Platform/PartFileName.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace movlark::PartFile {

namespace {
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}
} // namespace

std::filesystem::path pathBeside(const std::filesystem::path& destination) {
    return partFilePathBeside(destination);
}

void checkReplaceable(const std::filesystem::path& destination) {
    // lstat does not follow a link, so a link to a folder passes: the rename replaces the link
    // itself. A destination that does not exist passes too.
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("a folder is in the way", destination, EISDIR);
}

UniqueFd create(const std::filesystem::path& part, mode_t mode) {
    // O_EXCL makes an existing name an error, so a file already there is never truncated or
    // shared.
    UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) fail("could not create the part file", part, errno);
    return file;
}

void copyInto(const std::filesystem::path& from, const std::filesystem::path& part, mode_t mode) {
    // Without blocking: opening a pipe would wait for a writer before the check below could
    // refuse it. Reads from a regular file ignore the flag.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) fail("cannot read", from, errno);
    struct stat st {};
    // The type is read from the open descriptor, not the path, so the file checked is the one that
    // gets copied.
    if (::fstat(in.get(), &st) != 0) fail("cannot inspect", from, errno);
    if (!S_ISREG(st.st_mode)) fail("not a regular file", from, EINVAL);
    UniqueFd out = create(part, mode);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", from, errno);
        }
        if (got == 0) break;
        const char* at = buffer.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            // A write may take fewer bytes than asked, so the pointer and the remainder move on by
            // what was written until the block is done.
            const ssize_t wrote = ::write(out.get(), at, left);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                fail("cannot write", part, errno);
            }
            at += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
    }
    flushAndClose(out, part);
}

void flushAndClose(UniqueFd& file, const std::filesystem::path& part) {
    if (::fsync(file.get()) != 0) {
        // Saved first, because closing the file may change errno.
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
