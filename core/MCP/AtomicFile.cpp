/*
 * Replaces files through a temporary neighbour and a rename, and sweeps up neighbours that an
 * interrupted replacement left. write() creates, fills, flushes, closes and renames in that order,
 * and a failure after creation goes through one cleanup path that ends in an exception. The sweep
 * recognises leftovers by the name pattern write() uses, so the two must change together.
 */
#include "MCP/AtomicFile.hpp"

#include "Platform/FileBytes.hpp"
#include "Platform/UniqueFd.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace movlark::AtomicFile {

namespace {
[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}
} // namespace

void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // rename() cannot cross file systems, which is why the temporary name extends the full target
    // path.
    std::string temporary = path.string() + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) fail(errno, "cannot create a temporary file beside " + path.string());
    // `err` is a copy, so the close and unlink here cannot overwrite the reported error. fail()
    // throws, so control never returns to the step that called this.
    auto discard = [&](int err, const std::string& what) {
        fd.reset();
        ::unlink(temporary.c_str());
        fail(err, what);
    };
    std::string_view left = bytes;
    while (!left.empty()) {
        ssize_t put = ::write(fd.get(), left.data(), left.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            discard(errno, "cannot write " + temporary);
        }
        // A write may be partial: if 4 of 10 bytes went out, the next pass offers the remaining 6.
        left.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fchmod(fd.get(), mode) != 0) discard(errno, "cannot set the permissions of " + temporary);
    // Flushing must precede the rename, or a crash could leave the final name on incomplete data.
    if (::fsync(fd.get()) != 0) discard(errno, "cannot flush " + temporary);
    // Some file systems report write errors only at close. The descriptor is already -1
    // afterwards, so the reset in discard() does not close it twice.
    if (fd.reset() != 0) discard(errno, "cannot close " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) discard(errno, "cannot replace " + path.string());
}

void removeStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds age) {
    namespace fs = std::filesystem;
    const std::string prefix = path.filename().string() + ".tmp-"; // the template of write()
    const auto cutoff = fs::file_time_type::clock::now() - age;
    std::error_code error;
    fs::directory_iterator entries(path.parent_path(), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // For "a.json" the prefix has 11 characters, so only names of exactly 17 go on.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool randomPart =
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        std::error_code ignored;
        // symlink_status() does not follow links, so a symbolic link with a matching name is left
        // alone.
        if (!randomPart || !fs::is_regular_file(fs::symlink_status(entries->path(), ignored))) continue;
        auto written = fs::last_write_time(entries->path(), ignored);
        if (!ignored && written < cutoff) fs::remove(entries->path(), ignored);
    }
}

std::string read(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    return readRegularFileText(path, maxBytes);
}

} // namespace movlark::AtomicFile
