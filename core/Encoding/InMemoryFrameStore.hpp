#pragma once

#include "Encoding/CompressedFrameStore.hpp"

#include <cstdint>
#include <vector>

namespace movlark {

// A frame store over blobs held in memory; what the encoders' list forms wrap their list in.
// Immutable once made, so it may be shared freely.
class InMemoryFrameStore : public CompressedFrameStore {
public:
    explicit InMemoryFrameStore(std::vector<std::vector<uint8_t>> frames) : frames_(std::move(frames)) {}

    int64_t count() const override { return static_cast<int64_t>(frames_.size()); }
    // A copy of blob `index`; CompressedFrameStoreError::indexOutOfRange outside 0 ..< count().
    std::vector<uint8_t> data(int64_t index) const override;

    const std::vector<std::vector<uint8_t>>& frames() const { return frames_; }

private:
    std::vector<std::vector<uint8_t>> frames_;
};

} // namespace movlark
