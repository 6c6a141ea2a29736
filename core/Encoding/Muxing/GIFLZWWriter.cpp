#include "Encoding/Muxing/GIFLZWWriter.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace movlark::GIFLZWWriter {

namespace {

constexpr int kMaxCodeBits = 12;
// The last code giflib assigns before it clears; decoders expect the clear no later than this.
constexpr int kLastCode = 4095;

class BitPacker {
public:
    void put(unsigned code, int bits) {
        accumulator_ |= static_cast<uint64_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            byte(static_cast<uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }

    std::vector<uint8_t> finish() {
        if (count_ > 0) byte(static_cast<uint8_t>(accumulator_ & 0xFF));
        if (blockFill_ > 0) out_[blockStart_] = static_cast<uint8_t>(blockFill_);
        out_.push_back(0x00);
        return std::move(out_);
    }

private:
    void byte(uint8_t value) {
        if (blockFill_ == 0) {
            blockStart_ = out_.size();
            out_.push_back(0);
        }
        out_.push_back(value);
        if (++blockFill_ == 255) {
            out_[blockStart_] = 255;
            blockFill_ = 0;
        }
    }

    std::vector<uint8_t> out_;
    uint64_t accumulator_ = 0;
    int count_ = 0;
    std::size_t blockStart_ = 0;
    int blockFill_ = 0;
};

} // namespace

Dictionary::Dictionary()
    : child_(static_cast<std::size_t>(kLastCode + 1) * 256, 0), firstChild_(kLastCode + 1, 0),
      sibling_(kLastCode + 1, 0), suffix_(kLastCode + 1, 0) {
    added_.reserve(kLastCode);
}

std::vector<uint8_t> encode(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written) {
    Dictionary dictionary;
    return encode(pixels, minimumCodeSize, written, dictionary);
}

std::vector<uint8_t> encode(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written,
                            Dictionary& dictionary) {
    assert(minimumCodeSize >= 2 && minimumCodeSize <= 8);
    const std::span<const uint8_t> preferred = pixels.preferred;
    const std::size_t count = preferred.size();
    written.resize(count);
    const int transparent = pixels.transparentIndex ? *pixels.transparentIndex : -1;
    const std::size_t tableSize = pixels.table.size();

    // How far index k's colour is from pixel i's (squared distance), or -1 when the pixel does
    // not allow k.
    auto cost = [&](std::size_t i, unsigned k) -> int {
        if (k == preferred[i]) return 0;
        if (static_cast<int>(k) == transparent) return pixels.mayBeTransparent[i] ? 0 : -1;
        if (k >= tableSize) return -1;
        const RGBColor& a = pixels.table[k];
        const RGBColor& c = pixels.color[i];
        const int dr = int(a.r) - int(c.r), dg = int(a.g) - int(c.g), db = int(a.b) - int(c.b);
        const int slack = pixels.slack[i];
        if (std::max({std::abs(dr), std::abs(dg), std::abs(db)}) > slack) return -1;
        const int squared = dr * dr + dg * dg + db * db;
        return squared <= 2 * slack * slack ? squared : -1;
    };

    const unsigned clear = 1u << minimumCodeSize;
    const unsigned end = clear + 1;
    const unsigned symbols = 1u << minimumCodeSize;
    // child[code * symbols + index]: the code of that string extended by the index, 0 for none
    // (no dictionary string ever gets code 0). Cleared entry by entry through `added`, here and
    // when the encode ends, so the next image finds it empty.
    std::vector<uint16_t>& child = dictionary.child_;
    // The same strings as lists per code, for the pixels that allow more than one index.
    std::vector<uint16_t>& firstChild = dictionary.firstChild_;
    std::vector<uint16_t>& sibling = dictionary.sibling_;
    std::vector<uint8_t>& suffix = dictionary.suffix_;
    std::vector<uint32_t>& added = dictionary.added_;
    const auto reset = [&] {
        for (const uint32_t slot : added)
            child[slot] = 0;
        added.clear();
        std::fill(firstChild.begin(), firstChild.end(), uint16_t{0});
    };
    reset(); // an earlier encode that threw may have left entries behind

    // For each table entry, the other entries within anchorReach of it on every channel: a
    // pixel with an anchor need only look at those few instead of every string that extends the
    // current one.
    std::vector<std::vector<uint8_t>> near;
    if (!pixels.anchor.empty()) {
        near.resize(tableSize);
        for (std::size_t a = 0; a < tableSize; ++a)
            for (std::size_t k = 0; k < tableSize; ++k) {
                const RGBColor& x = pixels.table[a];
                const RGBColor& y = pixels.table[k];
                if (k != a && std::abs(int(x.r) - int(y.r)) <= pixels.anchorReach &&
                    std::abs(int(x.g) - int(y.g)) <= pixels.anchorReach &&
                    std::abs(int(x.b) - int(y.b)) <= pixels.anchorReach)
                    near[a].push_back(static_cast<uint8_t>(k));
            }
    }

    BitPacker bits;
    int codeBits = minimumCodeSize + 1;
    unsigned next = end + 1;
    bits.put(clear, codeBits);
    if (count == 0) {
        bits.put(end, codeBits);
        return bits.finish();
    }

    unsigned prefix = preferred[0];
    written[0] = preferred[0];
    for (std::size_t i = 1; i < count; ++i) {
        const uint8_t wanted = preferred[i];
        const std::size_t base = static_cast<std::size_t>(prefix) * symbols;
        if (const unsigned extended = child[base + wanted]) {
            prefix = extended;
            written[i] = wanted;
            continue;
        }
        int best = -1, bestCost = 1 << 30;
        const uint8_t anchor = pixels.anchor.empty() ? kNoAnchor : pixels.anchor[i];
        if (pixels.slack[i] < 0) {
            // No other colour is allowed: only the transparent index can still extend the string.
            if (transparent >= 0 && pixels.mayBeTransparent[i])
                if (const unsigned c = child[base + static_cast<unsigned>(transparent)]) best = static_cast<int>(c);
        } else if (anchor != kNoAnchor && anchor < tableSize) {
            // The same choice as the walk below (the cheapest allowed extension; on a tie the
            // string added last, which has the higher code), among the only indexes that can
            // be allowed: the anchor, its near entries and the transparent index.
            auto consider = [&](unsigned k) {
                const unsigned c = child[base + k];
                if (c == 0) return;
                const int d = cost(i, k);
                if (d >= 0 && (d < bestCost || (d == bestCost && static_cast<int>(c) > best))) {
                    best = static_cast<int>(c);
                    bestCost = d;
                }
            };
            consider(anchor);
            for (const uint8_t k : near[anchor])
                consider(k);
            if (transparent >= 0 && pixels.mayBeTransparent[i]) consider(static_cast<unsigned>(transparent));
        } else {
            for (unsigned c = firstChild[prefix]; c != 0; c = sibling[c]) {
                const int d = cost(i, suffix[c]);
                if (d >= 0 && d < bestCost) {
                    best = static_cast<int>(c);
                    bestCost = d;
                }
            }
        }
        if (best >= 0) {
            prefix = static_cast<unsigned>(best);
            written[i] = suffix[best];
            continue;
        }
        const uint8_t start = cost(i, written[i - 1]) >= 0 ? written[i - 1] : wanted;
        bits.put(prefix, codeBits);
        if (next >= (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
        if (next >= static_cast<unsigned>(kLastCode)) {
            bits.put(clear, codeBits);
            reset();
            codeBits = minimumCodeSize + 1;
            next = end + 1;
        } else {
            child[base + start] = static_cast<uint16_t>(next);
            added.push_back(static_cast<uint32_t>(base + start));
            suffix[next] = start;
            sibling[next] = firstChild[prefix];
            firstChild[prefix] = static_cast<uint16_t>(next);
            ++next;
        }
        prefix = start;
        written[i] = start;
    }
    bits.put(prefix, codeBits);
    if (next >= (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
    bits.put(end, codeBits);
    reset();
    return bits.finish();
}

} // namespace movlark::GIFLZWWriter
