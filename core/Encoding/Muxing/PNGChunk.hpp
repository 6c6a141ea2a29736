#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movlark {

// One PNG chunk: its four-letter type and its data (without length, type and CRC).
struct PNGChunk {
    std::string type;
    std::vector<uint8_t> payload;

    bool operator==(const PNGChunk&) const = default;
};

} // namespace movlark
