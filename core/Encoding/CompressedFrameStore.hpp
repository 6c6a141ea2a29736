#pragma once

#include <cstdint>
#include <vector>

namespace movlark {

// The reading side of a recording's frames: one encoded still image per frame ("blob"), read
// back by index. Implementations: DiskFrameStore (the file a DiskFrameWriter filled) and
// InMemoryFrameStore. A store never changes after it is made; `data` may be called from several
// threads at once.
class CompressedFrameStore {
public:
    virtual ~CompressedFrameStore() = default;

    // Number of blobs.
    virtual int64_t count() const = 0;
    // Blob `index` (0-based), byte for byte as it was appended. Throws
    // CompressedFrameStoreError::indexOutOfRange outside 0 ..< count() or when the blob cannot be
    // read back whole; file-system errors pass through as std::system_error.
    virtual std::vector<uint8_t> data(int64_t index) const = 0;
};

} // namespace movlark
