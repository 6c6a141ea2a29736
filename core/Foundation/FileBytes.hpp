#pragma once

#include "Foundation/UniqueFd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace movlark {

// Files larger than this are not read into memory whole: a picture or clip the program shows or
// copies is far smaller, and a stray multi-gigabyte file must not exhaust memory.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;
// The same bound for the program's own state and library files, which stay far smaller.
inline constexpr std::uintmax_t kMaxStateFileBytes = std::uintmax_t{64} << 20;

// The reader's own failures, beside the system's errno values: what stands at the path is no
// regular file (a folder, a pipe, a device), or it is larger than the caller allows.
enum class FileReadErrc { notRegularFile = 1, tooLarge };
const std::error_category& fileReadCategory();
std::error_code make_error_code(FileReadErrc code);

// Why a file named from outside could not be read. code() is an errno value (ENOENT, EACCES, …;
// ENOMEM when memory ran out) or a FileReadErrc; what() is "<path>: <cause>", cause() the part
// after the path ("not a regular file", "larger than the 4 MiB allowed", "Permission denied").
class FileReadError : public std::system_error {
public:
    FileReadError(std::error_code code, const std::filesystem::path& path, std::string cause);
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
    std::string text_;
};

// The one way a path that came from outside (a tool argument, a file the user opens, a script
// named on a command line) is read whole. Only a regular file is read (a link is followed): a
// pipe would block the reader until some writer turned up and a device such as /dev/zero never
// ends. The open never blocks, and nothing beyond `maxBytes` is ever held. A large file is read
// in pieces, and between pieces the current task's cancellation is tested (CancellationError);
// the vector and string forms also take their memory piece by piece as the bytes arrive.
// `storage(size)` returns room for `size` bytes (throwing std::bad_alloc when there is none), so
// that the caller's own container holds the file once. Returns the number of bytes read (fewer
// than asked when the file shrank meanwhile); throws FileReadError.
std::size_t readRegularFileInto(const std::filesystem::path& path,
                                const std::function<uint8_t*(std::size_t size)>& storage,
                                std::uintmax_t maxBytes);
std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

// A look at the file's first bytes before the rest is read or room for it is asked: `check`
// gets the first `size` bytes (all of them when the file is shorter) and throws to refuse the
// file, so that a large file of the wrong kind costs one small read and no memory.
struct FileHeadCheck {
    std::size_t size = 0;
    std::function<void(std::span<const uint8_t> head)> check;
};
std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                     const FileHeadCheck& head);
std::string readRegularFileText(const std::filesystem::path& path, std::uintmax_t maxBytes);

// The file open for reading (without blocking, as above) and its size, once it is known to be
// a regular file within `maxBytes`: for readers that take the bytes their own way. Throws
// FileReadError.
std::pair<UniqueFd, std::size_t> openRegularFileWithin(const std::filesystem::path& path, std::uintmax_t maxBytes);

// Whether nothing stands at `path`, for the "not found" answers. False also when the system
// cannot tell because something is in the way (a loop of symbolic links, a folder that may not
// be searched): the read that follows then fails with the system's own reason.
bool isMissing(const std::filesystem::path& path);

// "4 MiB", "1 GiB", "1500 bytes": a limit as people read it.
std::string describeByteCount(std::uintmax_t bytes);

// The same reads for callers that only need to know whether they got the file: none on any
// failure above (an empty file gives no bytes, which is not a failure).
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path,
                                                  std::uintmax_t maxBytes = kMaxFileBytes);

// readFileBytes's content as a string of the same bytes (no decoding), for text files.
std::optional<std::string> readFileString(const std::filesystem::path& path,
                                          std::uintmax_t maxBytes = kMaxFileBytes);

// The first `count` bytes of a regular file (all of it when shorter), as for a signature test;
// none when the path is no readable regular file.
std::optional<std::vector<uint8_t>> readFileHead(const std::filesystem::path& path, std::size_t count);

// readRegularFileInto without the reason.
std::optional<std::size_t> readFileInto(const std::filesystem::path& path,
                                        const std::function<uint8_t*(std::size_t size)>& storage,
                                        std::uintmax_t maxBytes = kMaxFileBytes);

} // namespace movlark

template <> struct std::is_error_code_enum<movlark::FileReadErrc> : std::true_type {};
