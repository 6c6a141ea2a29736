/*
 * Reads a regular file whole into memory that the caller provides. readFileInto opens and checks
 * the file, asks the callback once for room of the size found, and fills it. readFileBytes and
 * readFileString pass callbacks that size their own container, then trim it to the count returned.
 */
#include "Platform/FileBytes.hpp"

#include "Platform/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace movlark {

std::optional<std::size_t> readFileInto(const std::filesystem::path& path,
                                        const std::function<uint8_t*(std::size_t size)>& storage,
                                        std::uintmax_t maxBytes) {
    // Without blocking: opening a pipe or device would otherwise wait for a writer before the
    // check below could refuse it. Reads from a regular file ignore the flag.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat info {};
    // Checks the open descriptor, not the path, so the file examined is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return std::nullopt;
    try {
        const std::size_t size = static_cast<std::size_t>(info.st_size);
        uint8_t* bytes = storage(size);
        std::size_t done = 0;
        // A read may deliver less than asked, so this continues from `done`. Bytes appended after
        // the size was taken are not read.
        while (done < size) {
            const ssize_t n = ::read(fd.get(), bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break; // shrunk while being read: keep what is there
            done += static_cast<std::size_t>(n);
        }
        return done;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path,
                                                  std::uintmax_t maxBytes) {
    std::vector<uint8_t> bytes;
    const std::optional<std::size_t> got = readFileInto(
        path,
        [&](std::size_t size) {
            bytes.resize(size);
            return bytes.data();
        },
        maxBytes);
    if (!got) return std::nullopt;
    // With 100 bytes expected and 60 read, this drops the 40 zero bytes left by the first resize.
    bytes.resize(*got);
    return bytes;
}

std::optional<std::string> readFileString(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    std::string text;
    const std::optional<std::size_t> got = readFileInto(
        path,
        [&](std::size_t size) {
            text.resize(size);
            return reinterpret_cast<uint8_t*>(text.data());
        },
        maxBytes);
    if (!got) return std::nullopt;
    // Without this, text from a file that shrank would end in NUL characters.
    text.resize(*got);
    return text;
}

} // namespace movlark
