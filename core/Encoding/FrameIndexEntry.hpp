#pragma once

#include <cstdint>

namespace movlark {

// Where one blob lies in a frame file: 16 bytes of memory per recorded frame.
struct FrameIndexEntry {
    uint64_t offset = 0; // bytes from the start of the file
    int64_t length = 0;  // bytes; 0 for an empty blob, which still has its own entry

    bool operator==(const FrameIndexEntry&) const = default;
};

} // namespace movlark
