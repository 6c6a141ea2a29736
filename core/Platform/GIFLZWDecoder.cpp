#include "Platform/GIFLZWDecoder.hpp"

namespace movlark {

namespace {
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;
} // namespace

GIFLZWDecoder::GIFLZWDecoder(std::span<const uint8_t> data, int minimumCodeSize)
    : data_(data), minimumCodeSize_(minimumCodeSize),
      // A minimum code size of 0 still has one literal; 12 or more leaves no room for a string.
      valid_(minimumCodeSize >= 0 && minimumCodeSize < kMaxCodeBits) {
    for (int c = 0; c < kTableSize; ++c) {
        prefix_[c] = 0;
        suffix_[c] = static_cast<uint8_t>(c);
        first_[c] = static_cast<uint8_t>(c);
        length_[c] = 1;
    }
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
    if (!valid_) return false;
    const int clear = 1 << minimumCodeSize_;
    const int end = clear + 1;
    int codeSize = minimumCodeSize_ + 1;
    int next = clear + 2;
    int previous = -1;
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
        int emitted = code;
        if (previous < 0) {
            if (code >= clear) return false; // a string before any was defined
        } else if (code < next) {
            if (next < kTableSize) {
                prefix_[next] = static_cast<uint16_t>(previous);
                suffix_[next] = first_[code];
                first_[next] = first_[previous];
                length_[next] = static_cast<uint16_t>(length_[previous] + 1);
                ++next;
            }
        } else if (code == next && next < kTableSize) {
            // The string that is being defined by this very code: the previous one and its own
            // first byte.
            prefix_[next] = static_cast<uint16_t>(previous);
            suffix_[next] = first_[previous];
            first_[next] = first_[previous];
            length_[next] = static_cast<uint16_t>(length_[previous] + 1);
            ++next;
        } else {
            return false; // not in the table
        }
        if (next >= (1 << codeSize) && codeSize < kMaxCodeBits) ++codeSize;
        previous = code;

        // Write the string backwards from its last byte; a string running past the pixels asked
        // for is cut there.
        const std::size_t length = length_[emitted];
        std::size_t at = written + length;
        int c = emitted;
        if (at <= wanted) {
            for (uint8_t* p = pixels + at; p != pixels + written;) {
                *--p = suffix_[c];
                c = prefix_[c];
            }
        } else {
            for (std::size_t k = length; k-- > 0;) {
                if (written + k < wanted) pixels[written + k] = suffix_[c];
                c = prefix_[c];
            }
            at = wanted;
        }
        written = at;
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
