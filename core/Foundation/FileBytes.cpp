#include "Foundation/FileBytes.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace movlark {

namespace {

class FileReadCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "file read"; }
    std::string message(int code) const override {
        switch (static_cast<FileReadErrc>(code)) {
        case FileReadErrc::notRegularFile:
            return "not a regular file";
        case FileReadErrc::tooLarge:
            return "file too large";
        }
        return "unknown file read error";
    }
};

[[noreturn]] void failWithErrno(int error, const std::filesystem::path& path) {
    throw FileReadError(std::error_code(error, std::generic_category()), path, std::strerror(error));
}

} // namespace

const std::error_category& fileReadCategory() {
    static const FileReadCategory category;
    return category;
}

std::error_code make_error_code(FileReadErrc code) {
    return {static_cast<int>(code), fileReadCategory()};
}

FileReadError::FileReadError(std::error_code code, const std::filesystem::path& path, std::string cause)
    : std::system_error(code), cause_(std::move(cause)), text_(path.string() + ": " + cause_) {}

bool isMissing(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) return false;
    return error != std::errc::too_many_symbolic_link_levels && error != std::errc::permission_denied;
}

std::string describeByteCount(std::uintmax_t bytes) {
    constexpr std::uintmax_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    if (bytes >= GiB && bytes % GiB == 0) return std::to_string(bytes / GiB) + " GiB";
    if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

namespace {

// The file open for reading and its size, once it is known to be a regular file.
std::pair<UniqueFd, std::uintmax_t> openRegular(const std::filesystem::path& path) {
    // Without blocking: opening a pipe would otherwise wait for a writer before the check below
    // could refuse it. Reads from a regular file ignore the flag.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) failWithErrno(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) failWithErrno(errno, path);
    if (!S_ISREG(info.st_mode) || info.st_size < 0)
        throw FileReadError(FileReadErrc::notRegularFile, path, "not a regular file");
    return {std::move(fd), static_cast<std::uintmax_t>(info.st_size)};
}

// Pieces of a large read, between which a cancelled task stops: about a tenth of a second of
// reading from disk each.
constexpr std::size_t kReadPieceBytes = std::size_t{16} << 20;

// Up to `size` bytes into `bytes`; fewer when the file ends first.
std::size_t readUpTo(int fd, uint8_t* bytes, std::size_t size, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < size) {
        if (done > 0 && done % kReadPieceBytes == 0) CurrentTask::checkCancelled();
        const std::size_t piece = std::min(size - done, kReadPieceBytes - done % kReadPieceBytes);
        const ssize_t n = ::read(fd, bytes + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failWithErrno(errno, path);
        if (n == 0) break; // shrunk while being read: keep what is there
        done += static_cast<std::size_t>(n);
    }
    return done;
}


// The whole file into `out` (a byte vector or a string), grown one piece at a time within room
// reserved up front: only the piece about to be read is touched (zeroed) before its bytes come,
// so a large read costs memory as it goes and stops at the next piece once its task is
// cancelled. `head`, when it checks, sees the first bytes before room for the rest is asked.
template <class Bytes>
void readGrowing(const std::filesystem::path& path, Bytes& out, std::uintmax_t maxBytes, const FileHeadCheck* head) {
    auto [fd, size] = openRegularFileWithin(path, maxBytes);
    auto readPiece = [&, fd = fd.get()](std::size_t piece) {
        const std::size_t at = out.size();
        out.resize(at + piece);
        const std::size_t got = readUpTo(fd, reinterpret_cast<uint8_t*>(out.data()) + at, piece, path);
        out.resize(at + got);
        return got == piece;
    };
    out.clear();
    if (head && head->check) {
        const bool whole = readPiece(std::min(head->size, size));
        head->check(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        if (!whole) return; // shrunk while being read
    }
    try {
        out.reserve(size);
    } catch (const std::bad_alloc&) {
        failWithErrno(ENOMEM, path);
    } catch (const std::length_error&) {
        failWithErrno(ENOMEM, path);
    }
    while (out.size() < size) {
        if (!out.empty()) CurrentTask::checkCancelled();
        if (!readPiece(std::min(size - out.size(), kReadPieceBytes))) return;
    }
}

} // namespace

std::pair<UniqueFd, std::size_t> openRegularFileWithin(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    auto [fd, fileSize] = openRegular(path);
    if (fileSize > maxBytes)
        throw FileReadError(FileReadErrc::tooLarge, path,
                            "larger than the " + describeByteCount(maxBytes) + " allowed");
    return {std::move(fd), static_cast<std::size_t>(fileSize)};
}

std::size_t readRegularFileInto(const std::filesystem::path& path,
                                const std::function<uint8_t*(std::size_t size)>& storage,
                                std::uintmax_t maxBytes) {
    auto [fd, size] = openRegularFileWithin(path, maxBytes);
    uint8_t* bytes = nullptr;
    try {
        bytes = storage(size);
    } catch (const std::bad_alloc&) {
        failWithErrno(ENOMEM, path);
    }
    return readUpTo(fd.get(), bytes, size, path);
}

std::optional<std::vector<uint8_t>> readFileHead(const std::filesystem::path& path, std::size_t count) {
    try {
        auto [fd, fileSize] = openRegular(path);
        std::vector<uint8_t> head(static_cast<std::size_t>(std::min<std::uintmax_t>(count, fileSize)));
        head.resize(readUpTo(fd.get(), head.data(), head.size(), path));
        return head;
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                     const FileHeadCheck& head) {
    std::vector<uint8_t> bytes;
    readGrowing(path, bytes, maxBytes, &head);
    return bytes;
}

std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    std::vector<uint8_t> bytes;
    readGrowing(path, bytes, maxBytes, nullptr);
    return bytes;
}

std::string readRegularFileText(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    std::string text;
    readGrowing(path, text, maxBytes, nullptr);
    return text;
}

std::optional<std::size_t> readFileInto(const std::filesystem::path& path,
                                        const std::function<uint8_t*(std::size_t size)>& storage,
                                        std::uintmax_t maxBytes) {
    try {
        return readRegularFileInto(path, storage, maxBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path,
                                                  std::uintmax_t maxBytes) {
    try {
        return readRegularFile(path, maxBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readFileString(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    try {
        return readRegularFileText(path, maxBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

} // namespace movlark
