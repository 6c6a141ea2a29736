#pragma once

#include <cstdint>
#include <span>

namespace movlark {

// A destination for the bytes of a file that is written front to back, with the one exception
// of `patch`, which overwrites bytes already written (the APNG frame count is filled in that
// way). A sink is shared by its creator and one muxer (hold it in a std::shared_ptr); it is used
// from one thread at a time and takes no locks.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Appends `data` at `offset()`. Throws MuxError for misuse; file-system errors pass through
    // as std::system_error and leave `offset()` unchanged.
    virtual void write(std::span<const uint8_t> data) = 0;

    // Overwrites bytes [position, position + data.size()) that were already written; the end of
    // the sink does not move. Throws MuxError::unexpectedLayout when the range is not inside
    // what was written.
    virtual void patch(std::span<const uint8_t> data, int64_t position) = 0;

    // Bytes written so far: the position the next write lands at.
    virtual int64_t offset() const = 0;
};

} // namespace movlark
