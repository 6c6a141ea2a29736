/*
 * Collects muxer output in memory: write appends at the end, while patch overwrites bytes already
 * there and leaves the length, and so offset, unchanged.
 */
#include "Encoding/Muxing/MemoryByteSink.hpp"

#include "Encoding/Muxing/MuxError.hpp"

#include <algorithm>
#include <string>

namespace movlark {

void MemoryByteSink::write(std::span<const uint8_t> data) {
    data_.insert(data_.end(), data.begin(), data.end());
}

void MemoryByteSink::patch(std::span<const uint8_t> data, int64_t position) {
    const int64_t written = offset();
    // A patch may end exactly at the written length; throwing before the copy leaves the buffer
    // untouched.
    if (position < 0 || position + static_cast<int64_t>(data.size()) > written)
        throw MuxError::unexpectedLayout("patch of " + std::to_string(data.size()) + " bytes at " +
                                         std::to_string(position) + " exceeds " + std::to_string(written) +
                                         " written");
    std::copy(data.begin(), data.end(), data_.begin() + position);
}

} // namespace movlark
