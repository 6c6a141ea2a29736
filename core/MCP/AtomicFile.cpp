#include "MCP/AtomicFile.hpp"

#include "Platform/UniqueFd.hpp"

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
    std::string temporary = path.string() + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) fail(errno, "cannot create a temporary file beside " + path.string());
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
        left.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fchmod(fd.get(), mode) != 0) discard(errno, "cannot set the permissions of " + temporary);
    if (::fsync(fd.get()) != 0) discard(errno, "cannot flush " + temporary);
    if (fd.reset() != 0) discard(errno, "cannot close " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) discard(errno, "cannot replace " + path.string());
}

std::string read(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail(errno, "cannot open " + path.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, "cannot inspect " + path.string());
    if (S_ISDIR(st.st_mode)) fail(EISDIR, "cannot read " + path.string());
    std::string content;
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot read " + path.string());
        }
        if (got == 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    return content;
}

} // namespace movlark::AtomicFile
