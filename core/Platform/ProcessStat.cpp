#include "Platform/ProcessStat.hpp"

#include "Foundation/UniqueFd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace movlark {

std::optional<std::string> readProcessStat(pid_t pid) {
    // Plain reads: a stream's buffer throws when a read fails, whatever its exception mask.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        // One line of a few hundred bytes; a command name holds at most 64.
        if (text.size() > 64 * 1024) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace movlark
