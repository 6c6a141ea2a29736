#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace movlark::AtomicFile {

// Replaces the file at `path` so that a reader sees either the old content or the new, never a
// part: the bytes go to a new file in the same folder (created exclusively with mode 0600 under
// an unpredictable name), are flushed to disk and given `mode`, and that file is then renamed
// over `path`. The folder must exist. Throws std::system_error naming the failing step; the
// temporary file is removed on failure.
void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Removes the temporary files write() left beside `path` when it was killed mid-way: the
// regular files named "<name of path>.tmp-" + six letters or digits, last written more than
// `age` ago. Failures are ignored: a stale file is untidy, not harmful.
void removeStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds age);

// The whole content of a regular file of at most `maxBytes`. Throws FileReadError (a
// std::system_error): a pipe, a device or a folder is refused before any read.
std::string read(const std::filesystem::path& path, std::uintmax_t maxBytes = std::uintmax_t{64} << 20);

} // namespace movlark::AtomicFile
