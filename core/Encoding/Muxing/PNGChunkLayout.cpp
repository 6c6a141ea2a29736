/*
 * Reads and writes the chunks of a PNG file. encode frames one payload and appends its CRC, while
 * parse walks a whole file and checks bounds, type and CRC before copying each payload out. Both
 * compute the CRC over the type and payload but not the length field.
 */
#include "Encoding/Muxing/PNGChunkLayout.hpp"

#include "Encoding/Muxing/MuxError.hpp"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace movlark::PNGChunkLayout {

namespace {

uint32_t readBigEndian(const uint8_t* p) {
    // Each byte is widened first; shifted as a promoted signed int, a top byte of 0x80 or more
    // would not fit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

std::array<uint8_t, 4> bigEndian(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// zlib's table-driven CRC is the same CRC-32; its table is built once per process.
uint32_t crc32(std::span<const uint8_t> bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // zlib takes the length as a uInt, so larger inputs go in pieces of at most 1 GiB, with
        // the running CRC carried between them.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

std::vector<uint8_t> encode(std::string_view type, std::span<const uint8_t> payload) {
    // Filled in place: length, type, payload, then the CRC of type and payload.
    std::vector<uint8_t> chunk(12 + payload.size());
    const auto length = bigEndian(static_cast<uint32_t>(payload.size()));
    std::copy(length.begin(), length.end(), chunk.begin());
    std::copy_n(type.begin(), std::min<std::size_t>(type.size(), 4), chunk.begin() + 4);
    if (!payload.empty()) std::memcpy(chunk.data() + 8, payload.data(), payload.size());
    // Must follow the type and payload copies, since it reads them from the chunk; an empty
    // payload still covers the four type bytes.
    const auto crc = bigEndian(crc32(std::span(chunk).subspan(4, 4 + payload.size())));
    std::copy(crc.begin(), crc.end(), chunk.end() - 4);
    return chunk;
}

std::vector<PNGChunk> parse(std::span<const uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n <= signature.size() || !std::equal(signature.begin(), signature.end(), bytes.begin()))
        throw MuxError::unexpectedLayout("not a PNG");

    std::vector<PNGChunk> chunks;
    std::size_t p = signature.size();
    // p never passes n, so the subtraction cannot wrap. Fewer than 8 leftover bytes end the walk
    // without an error.
    while (n - p >= 8) {
        // Held in 64 bits so that a length near 2^32 cannot wrap the bounds check below, which
        // must pass before the type, payload or CRC is read.
        const uint64_t length = readBigEndian(&bytes[p]);
        if (p + 12 + length > n) throw MuxError::unexpectedLayout("truncated PNG chunk");
        const uint8_t* typeBytes = &bytes[p + 4];
        if (std::any_of(typeBytes, typeBytes + 4, [](uint8_t b) { return b >= 0x80; }))
            throw MuxError::unexpectedLayout("non-ASCII PNG chunk type");
        PNGChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(typeBytes), 4);
        const uint32_t stored = readBigEndian(&bytes[p + 8 + length]);
        if (stored != crc32(bytes.subspan(p + 4, 4 + length)))
            throw MuxError::unexpectedLayout("bad CRC on " + chunk.type);
        chunk.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p + 8),
                             bytes.begin() + static_cast<std::ptrdiff_t>(p + 8 + length));
        // Taken before the chunk is moved into the list, which may leave its type empty.
        const bool end = chunk.type == "IEND";
        chunks.push_back(std::move(chunk));
        p += 12 + length;
        if (end) break;
    }
    // Reached when only 1 to 7 bytes follow the signature.
    if (chunks.empty()) throw MuxError::unexpectedLayout("PNG has no chunks");
    return chunks;
}

uint8_t colorType(std::span<const uint8_t> ihdrPayload) {
    // Width and height fill bytes 0 to 7 and the bit depth byte 8, so reading byte 9 needs at
    // least 10.
    if (ihdrPayload.size() < 10) throw MuxError::unexpectedLayout("short IHDR");
    return ihdrPayload[9];
}

} // namespace movlark::PNGChunkLayout
