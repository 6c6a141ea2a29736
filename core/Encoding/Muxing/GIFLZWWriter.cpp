#include "Encoding/Muxing/GIFLZWWriter.hpp"

#include "Concurrency/FixedWorkerPool.hpp"
#include "Foundation/CurrentTask.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <functional>
#include <utility>

namespace movlark::GIFLZWWriter {

namespace {

constexpr int kMaxCodeBits = 12;
// The last code giflib assigns before it clears; decoders expect the clear no later than this.
constexpr int kLastCode = 4095;

// Codes packed least significant bit first, as GIF wants them, without the sub-block framing.
class BitWriter {
public:
    void put(unsigned code, int bits) {
        accumulator_ |= static_cast<uint64_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }

    // Appends the bits of `other` after these.
    void append(const BitWriter& other) {
        if (count_ == 0) {
            bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        } else {
            bytes_.reserve(bytes_.size() + other.bytes_.size() + 1);
            for (const uint8_t byte : other.bytes_)
                put(byte, 8);
        }
        if (other.count_ > 0) put(static_cast<unsigned>(other.accumulator_), other.count_);
    }

    // The data sub-blocks (255 bytes at most, each after its length byte) and the terminator.
    std::vector<uint8_t> subBlocks() {
        if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_ & 0xFF));
        std::vector<uint8_t> out;
        out.reserve(bytes_.size() + bytes_.size() / 255 + 2);
        for (std::size_t at = 0; at < bytes_.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, bytes_.size() - at);
            out.push_back(static_cast<uint8_t>(length));
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        out.push_back(0x00);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t accumulator_ = 0;
    int count_ = 0;
};

// The string table's slots: the key (prefix code << 8 | index, 20 bits) above the string's code
// (12 bits); no string has code 4095, so an all-ones slot is empty.
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr int kSlotBits = 13; // twice the most strings a dictionary holds
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

uint32_t slotOf(uint32_t key) {
    return (key * 0x9E3779B1u) >> (32 - kSlotBits);
}

// The code of the string `key` names, 0 for none (no dictionary string ever gets code 0).
unsigned findString(const uint32_t* slots, uint32_t key) {
    for (uint32_t slot = slotOf(key);; slot = (slot + 1) & kSlotMask) {
        const uint32_t entry = slots[slot];
        if (entry == kEmptySlot) return 0;
        if ((entry >> 12) == key) return entry & 0xFFFu;
    }
}

// For each table entry, the entries within `reach` of it on every channel, itself included, as a
// set of 256 bits: a pixel with an anchor need only look at those few, and only at the ones the
// current string is extended by, instead of every string that extends it.
using IndexSet = std::array<uint64_t, 4>;
std::vector<IndexSet> nearEntries(std::span<const RGBColor> table, int reach) {
    std::vector<IndexSet> near(table.size(), IndexSet{});
    for (std::size_t a = 0; a < table.size(); ++a)
        for (std::size_t k = 0; k < table.size(); ++k) {
            const RGBColor& x = table[a];
            const RGBColor& y = table[k];
            if (std::abs(int(x.r) - int(y.r)) <= reach && std::abs(int(x.g) - int(y.g)) <= reach &&
                std::abs(int(x.b) - int(y.b)) <= reach)
                near[a][k >> 6] |= uint64_t{1} << (k & 63);
        }
    return near;
}

// Codes pixels [first, end) into `bits` as they follow a clear code (code size and dictionary
// fresh), up to and including the last string's code. Returns the code size the code after them
// (a clear or the end) is written with.
int encodeStretch(const Pixels& pixels, const std::vector<IndexSet>& near, int minimumCodeSize,
                  std::size_t first, std::size_t end, std::vector<uint8_t>& written, Dictionary::Tables& dictionary,
                  BitWriter& bits) {
    const std::span<const uint8_t> preferred = pixels.preferred;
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
    const unsigned endCode = clear + 1;
    // The code of each string extended by an index, found by key (code << 8 | index). Cleared
    // slot by slot through `added`, here and when the stretch ends, so the next one finds it
    // empty.
    uint32_t* const slots = dictionary.slots.data();
    uint64_t* const extendedBy = dictionary.extendedBy.data();
    auto child = [slots, extendedBy](uint32_t key) -> unsigned {
        if (!(extendedBy[key >> 6] & (uint64_t{1} << (key & 63)))) return 0;
        return findString(slots, key);
    };
    // The same strings as lists per code, for the pixels that allow more than one index.
    std::vector<uint16_t>& firstChild = dictionary.firstChild;
    std::vector<uint16_t>& sibling = dictionary.sibling;
    std::vector<uint8_t>& suffix = dictionary.suffix;
    std::vector<uint32_t>& added = dictionary.added;
    const auto reset = [&] {
        for (const uint32_t slot : added) {
            const uint32_t key = slots[slot] >> 12;
            extendedBy[key >> 6] &= ~(uint64_t{1} << (key & 63));
            slots[slot] = kEmptySlot;
        }
        added.clear();
        std::fill(firstChild.begin(), firstChild.end(), uint16_t{0});
    };
    reset(); // an earlier encode that threw may have left entries behind

    int codeBits = minimumCodeSize + 1;
    unsigned next = endCode + 1;
    unsigned prefix = preferred[first];
    written[first] = preferred[first];
    for (std::size_t i = first + 1; i < end; ++i) {
        const uint8_t wanted = preferred[i];
        const uint32_t base = prefix << 8;
        if (const unsigned extended = child(base | wanted)) {
            prefix = extended;
            written[i] = wanted;
            continue;
        }
        int best = -1, bestCost = 1 << 30;
        const uint8_t anchor = pixels.anchor.empty() ? kNoAnchor : pixels.anchor[i];
        if (pixels.slack[i] < 0) {
            // No other colour is allowed: only the transparent index can still extend the string.
            if (transparent >= 0 && pixels.mayBeTransparent[i])
                if (const unsigned c = child(base | static_cast<unsigned>(transparent))) best = static_cast<int>(c);
        } else if (anchor != kNoAnchor && anchor < tableSize) {
            // The same choice as the walk below (the cheapest allowed extension; on a tie the
            // string added last, which has the higher code), among the only indexes that can
            // be allowed: the anchor, its near entries and the transparent index.
            // Each index k the current string is extended by: its code is looked up only when
            // its cost can win.
            auto consider = [&](unsigned k) {
                const int d = cost(i, k);
                if (d < 0 || d > bestCost) return;
                const auto c = static_cast<int>(findString(slots, base | k));
                if (d < bestCost || c > best) {
                    best = c;
                    bestCost = d;
                }
            };
            const IndexSet& within = near[anchor];
            const uint64_t* extensions = extendedBy + (static_cast<std::size_t>(prefix) << 2);
            for (unsigned word = 0; word < 4; ++word)
                for (uint64_t bits = within[word] & extensions[word]; bits != 0; bits &= bits - 1)
                    consider(word * 64 + static_cast<unsigned>(std::countr_zero(bits)));
            if (transparent >= 0 && pixels.mayBeTransparent[i] && child(base | static_cast<unsigned>(transparent)))
                consider(static_cast<unsigned>(transparent));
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
            next = endCode + 1;
        } else {
            const uint32_t key = base | start;
            uint32_t slot = slotOf(key);
            while (slots[slot] != kEmptySlot)
                slot = (slot + 1) & kSlotMask;
            slots[slot] = key << 12 | next;
            extendedBy[key >> 6] |= uint64_t{1} << (key & 63);
            added.push_back(slot);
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
    reset();
    return codeBits;
}

} // namespace

Dictionary::Dictionary() : tables_(std::make_unique<Tables>()) {
    tables_->slots.assign(std::size_t{1} << kSlotBits, kEmptySlot);
    tables_->extendedBy.assign(static_cast<std::size_t>(kLastCode + 1) * 256 / 64, 0);
    tables_->firstChild.assign(kLastCode + 1, 0);
    tables_->sibling.assign(kLastCode + 1, 0);
    tables_->suffix.assign(kLastCode + 1, 0);
    tables_->added.reserve(kLastCode);
}

Dictionary::~Dictionary() = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;

std::vector<uint8_t> encode(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written) {
    Dictionary dictionary;
    return encode(pixels, minimumCodeSize, written, dictionary);
}

std::vector<uint8_t> encode(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written,
                            Dictionary& dictionary) {
    assert(minimumCodeSize >= 2 && minimumCodeSize <= 8);
    const std::size_t count = pixels.preferred.size();
    written.resize(count);
    const unsigned clear = 1u << minimumCodeSize;
    BitWriter bits;
    bits.put(clear, minimumCodeSize + 1);
    int codeBits = minimumCodeSize + 1;
    if (count > 0) {
        const auto near = pixels.anchor.empty() ? std::vector<IndexSet>{}
                                                : nearEntries(pixels.table, pixels.anchorReach);
        codeBits = encodeStretch(pixels, near, minimumCodeSize, 0, count, written, *dictionary.tables_, bits);
    }
    bits.put(clear + 1, codeBits);
    return bits.subBlocks();
}

std::vector<uint8_t> encodeInStretches(const Pixels& pixels, int minimumCodeSize, std::vector<uint8_t>& written,
                                       std::vector<Dictionary>& dictionaries) {
    assert(minimumCodeSize >= 2 && minimumCodeSize <= 8);
    const std::size_t count = pixels.preferred.size();
    const std::size_t stretches = std::max<std::size_t>(1, (count + kStretchPixels - 1) / kStretchPixels);
    if (dictionaries.empty()) dictionaries.emplace_back();
    if (stretches == 1) return encode(pixels, minimumCodeSize, written, dictionaries.front());

    written.resize(count);
    // Stretches of equal length, fixed by the pixel count alone, so the data do not depend on
    // how many threads code them.
    const std::size_t length = (count + stretches - 1) / stretches;
    const std::size_t tasks = std::min<std::size_t>(stretches, FixedWorkerPool::shared().threadCount() + std::size_t{1});
    while (dictionaries.size() < tasks)
        dictionaries.emplace_back();
    const auto near = pixels.anchor.empty() ? std::vector<IndexSet>{}
                                            : nearEntries(pixels.table, pixels.anchorReach);
    std::vector<BitWriter> coded(stretches);
    std::vector<int> codeBits(stretches);
    std::atomic<std::size_t> nextStretch{0};
    const std::function<void(std::size_t)> run = [&](std::size_t task) {
        for (std::size_t s = nextStretch++; s < stretches; s = nextStretch++) {
            CurrentTask::checkCancelled();
            const std::size_t first = s * length;
            // Coded into a writer of its own and moved in after: writers side by side in
            // `coded` would share cache lines between threads on every code.
            BitWriter bits;
            codeBits[s] = encodeStretch(pixels, near, minimumCodeSize, first, std::min(count, first + length),
                                        written, *dictionaries[task].tables_, bits);
            coded[s] = std::move(bits);
        }
    };
    FixedWorkerPool::shared().concurrentPerform(tasks, run);

    // Each stretch after the first follows a clear code, written with the code size the stretch
    // before ended on, as a clear of a full dictionary is.
    const unsigned clear = 1u << minimumCodeSize;
    BitWriter bits;
    bits.put(clear, minimumCodeSize + 1);
    for (std::size_t s = 0; s < stretches; ++s) {
        if (s > 0) bits.put(clear, codeBits[s - 1]);
        bits.append(coded[s]);
    }
    bits.put(clear + 1, codeBits.back());
    return bits.subBlocks();
}

} // namespace movlark::GIFLZWWriter
