#pragma once

#include "Encoding/Muxing/ByteSink.hpp"

#include <vector>

namespace movlark {

// A byte sink into a growable buffer. Writes never fail; there is no closed state. The creator
// reads (or takes) the bytes after the muxer has finished.
class MemoryByteSink : public ByteSink {
public:
    void write(std::span<const uint8_t> data) override;
    // Same bounds rule and message as the file sink, against the buffer length.
    void patch(std::span<const uint8_t> data, int64_t position) override;
    int64_t offset() const override { return static_cast<int64_t>(data_.size()); }

    const std::vector<uint8_t>& data() const { return data_; }
    // Moves the bytes out; the sink is empty afterwards.
    std::vector<uint8_t> takeData() { return std::move(data_); }
    void clear() { data_.clear(); }

private:
    std::vector<uint8_t> data_;
};

} // namespace movlark
