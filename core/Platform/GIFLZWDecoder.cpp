#include "Platform/GIFLZWDecoder.hpp"

#include <algorithm>
#include <cstring>

namespace movlark {

namespace {
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;
} // namespace

GIFLZWDecoder::GIFLZWDecoder(std::span<const uint8_t> data, int minimumCodeSize)
    : data_(data), minimumCodeSize_(minimumCodeSize),
      // A minimum code size of 0 still has one literal; 12 or more leaves no room for a string.
      valid_(minimumCodeSize >= 0 && minimumCodeSize < kMaxCodeBits) {
}

bool GIFLZWDecoder::nextByte(uint8_t& byte) {
    while (blockLeft_ == 0) {
        if (ended_) return false;
        if (position_ >= data_.size()) {
            ended_ = true; // the missing terminator
            return false;
        }
        blockLeft_ = data_[position_++];
        if (blockLeft_ == 0) {
            ended_ = true;
            return false;
        }
        // A sub-block must be there whole before any of it is used.
        if (data_.size() - position_ < blockLeft_) {
            blockLeft_ = 0;
            ended_ = true;
            position_ = data_.size();
            return false;
        }
    }
    --blockLeft_;
    byte = data_[position_++];
    return true;
}

bool GIFLZWDecoder::decode(std::span<uint8_t> out) {
    // String starts are kept in 32 bits; pictures are far below that.
    if (!valid_ || out.size() > UINT32_MAX) return false;
    const int clear = 1 << minimumCodeSize_;
    const int end = clear + 1;
    int codeSize = minimumCodeSize_ + 1;
    int next = clear + 2;
    int previous = -1;
    std::size_t previousStart = 0; // where the previous code's string was written
    uint32_t bits = 0;
    int bitCount = 0;
    std::size_t written = 0;
    const std::size_t wanted = out.size();
    uint8_t* const pixels = out.data();

    while (written < wanted) {
        while (bitCount < codeSize) {
            uint8_t byte = 0;
            if (!nextByte(byte)) return false;
            bits |= uint32_t{byte} << bitCount;
            bitCount += 8;
        }
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clear) {
            codeSize = minimumCodeSize_ + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return false; // before the pixels asked for
        if (previous < 0) {
            if (code >= clear) return false; // a string before any was defined
        } else if (code <= next) {
            // A new string: the previous one and the first byte of this one. The previous string
            // lies in the output, and this one's first byte comes right after it, so the new
            // string is the output from where the previous one starts. (A code equal to `next`
            // is the string this very code defines.)
            if (next < kTableSize) {
                start_[next] = static_cast<uint32_t>(previousStart);
                length_[next] = static_cast<uint16_t>(lengthOf(previous, clear) + 1);
                ++next;
            } else if (code == next) {
                return false; // the table is full: no string is being defined
            }
        } else {
            return false; // not in the table
        }
        if (next >= (1 << codeSize) && codeSize < kMaxCodeBits) ++codeSize;
        previous = code;
        previousStart = written;

        if (code < clear) {
            pixels[written++] = static_cast<uint8_t>(code);
            continue;
        }
        // Copy the string from where it was written before; a string running past the pixels
        // asked for is cut there.
        const std::size_t length = length_[code];
        const std::size_t from = start_[code];
        const std::size_t count = std::min(length, wanted - written);
        uint8_t* to = pixels + written;
        const uint8_t* source = pixels + from;
        if (from + length <= written && written + length + 8 <= wanted) {
            // Whole words: the bytes read past the string's end land past it too, where the
            // next strings overwrite them.
            for (std::size_t k = 0; k < length; k += 8) {
                uint64_t word;
                std::memcpy(&word, source + k, sizeof word);
                std::memcpy(to + k, &word, sizeof word);
            }
        } else {
            // The string that ends in its own first byte overlaps itself: forward, byte by byte.
            for (std::size_t k = 0; k < count; ++k)
                to[k] = source[k];
        }
        written += count;
    }
    return true;
}

bool GIFLZWDecoder::skipToTerminator() {
    if (ended_) return true;
    position_ += blockLeft_;
    blockLeft_ = 0;
    while (true) {
        if (position_ >= data_.size()) return true; // the missing terminator
        const std::size_t length = data_[position_++];
        if (length == 0) return true;
        if (data_.size() - position_ < length) return false;
        position_ += length;
    }
}

} // namespace movlark
