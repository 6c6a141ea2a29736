#pragma once

#include "Encoding/CompressedFrameStore.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace movlark {

// The writing side of a recording's frames: blobs are appended while the capture runs, then
// the writer is either finalised into a read-only store or discarded. `count` and `append` may be
// called from different threads.
class FrameWriting {
public:
    virtual ~FrameWriting() = default;

    // Number of blobs appended so far.
    virtual int64_t count() const = 0;
    // Adds one blob at the end. Throws on failure (std::system_error for the file system), and
    // a failed append changes nothing.
    virtual void append(std::span<const uint8_t> data) = 0;
    // Ends writing and returns the store over everything appended; the store owns the data
    // from then on.
    virtual std::shared_ptr<CompressedFrameStore> finalize() = 0;
    // Ends writing and throws everything away. Never throws.
    virtual void discard() noexcept = 0;
};

} // namespace movlark
