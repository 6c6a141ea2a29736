/*
 * Turns the second number of a statm line into bytes. The constructor opens the file and gets the
 * page size; each sample rereads the text and passes it to the parser, and a failure yields no
 * value rather than zero.
 */
#include "App/ResidentMemory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

namespace movlark {

ResidentMemory::ResidentMemory(const std::filesystem::path& statm)
    : fd_(::open(statm.c_str(), O_RDONLY | O_CLOEXEC)) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; the default of 4096 then stays.
    if (page > 0) pageSize_ = static_cast<uint64_t>(page);
}

std::optional<uint64_t> ResidentMemory::residentBytes() const {
    if (!fd_) return std::nullopt;
    char buffer[256];
    const ssize_t got = ::pread(fd_.get(), buffer, sizeof buffer - 1, 0);
    if (got <= 0) return std::nullopt;
    return parseStatm(std::string_view(buffer, static_cast<std::size_t>(got)), pageSize_);
}

std::optional<uint64_t> ResidentMemory::parseStatm(std::string_view line, uint64_t pageSize) {
    // "size resident shared text lib data dt", in pages.
    uint64_t values[2] = {0, 0};
    const char* at = line.data();
    const char* end = line.data() + line.size();
    for (uint64_t& value : values) {
        while (at < end && *at == ' ')
            ++at;
        auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == at) return std::nullopt;
        if (next < end && *next != ' ' && *next != '\n') return std::nullopt;
        at = next;
    }
    // Dividing first detects a product that would wrap, so `pageSize` must not be zero. With "100
    // 25 ..." and 4096, the result is 102400.
    if (values[1] > UINT64_MAX / pageSize) return std::nullopt;
    return values[1] * pageSize;
}

} // namespace movlark
