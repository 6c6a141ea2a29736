#pragma once

#include "Foundation/UniqueFd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace movlark {

// The process's resident memory, read from /proc/self/statm (resident pages × page size). The
// file is opened once and read with pread at offset 0, so sampling allocates no descriptor and
// works from any thread while the descriptor is open.
class ResidentMemory {
public:
    // `statm`: the file to read (tests); the process's own by default.
    explicit ResidentMemory(const std::filesystem::path& statm = "/proc/self/statm");

    // Bytes resident now; none when the file could not be opened or read.
    std::optional<uint64_t> residentBytes() const;

    // The resident bytes a statm line describes; none for anything else.
    static std::optional<uint64_t> parseStatm(std::string_view line, uint64_t pageSize);

private:
    UniqueFd fd_;
    uint64_t pageSize_ = 4096;
};

} // namespace movlark
