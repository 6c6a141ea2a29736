#pragma once

#include "Encoding/Muxing/PNGChunk.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace movlark::PNGChunkLayout {

inline constexpr std::array<uint8_t, 8> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The colour-profile chunks a frame's PNG may carry; the first frame's are kept in the file.
inline constexpr std::array<std::string_view, 5> carriedAncillaryTypes = {"sRGB", "iCCP", "cICP", "gAMA",
                                                                          "cHRM"};
// The critical chunks the APNG writer understands; any other critical chunk fails a frame.
inline constexpr std::array<std::string_view, 3> knownCriticalTypes = {"IHDR", "IDAT", "IEND"};

// A 32-bit number as 4 bytes, most significant first.
std::array<uint8_t, 4> bigEndian(uint32_t value);

// The CRC-32 of PNG and zlib (reflected ISO 3309 polynomial); 0 for no bytes.
uint32_t crc32(std::span<const uint8_t> bytes);

// A chunk on the wire: length, type, payload, CRC of type and payload. `type` is four letters.
std::vector<uint8_t> encode(std::string_view type, std::span<const uint8_t> payload);

// The chunks of a PNG file up to and including IEND (trailing bytes ignored). Throws
// MuxError::unexpectedLayout: "not a PNG", "truncated PNG chunk", "non-ASCII PNG chunk type",
// "bad CRC on <type>", "PNG has no chunks".
std::vector<PNGChunk> parse(std::span<const uint8_t> bytes);

// The colour type of an IHDR payload (byte 9). Throws unexpectedLayout("short IHDR").
uint8_t colorType(std::span<const uint8_t> ihdrPayload);

} // namespace movlark::PNGChunkLayout
