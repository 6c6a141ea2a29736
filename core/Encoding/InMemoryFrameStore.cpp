/*
 * Reads one stored blob by index, checking both bounds before the index is cast to unsigned.
 */
#include "Encoding/InMemoryFrameStore.hpp"

#include "Encoding/CompressedFrameStoreError.hpp"

namespace movlark {

std::vector<uint8_t> InMemoryFrameStore::data(int64_t index) const {
    if (index < 0 || index >= count()) throw CompressedFrameStoreError::indexOutOfRange();
    return frames_[static_cast<std::size_t>(index)];
}

} // namespace movlark
