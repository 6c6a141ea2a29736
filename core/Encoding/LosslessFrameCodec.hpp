#pragma once

#include "Types/Image.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace movlark::LosslessFrameCodec {

// A captured frame packed for keeping until it is rendered: the BGRA rows, tightly packed,
// compressed with LZ4 behind a 12-byte header (tag, width, height). Exact: decoding gives the
// same pixels back. Fast enough for the capture thread (a 1280x720 frame takes a few
// milliseconds) and, unlike the still-image codecs the interactive recorder keeps, it loses
// nothing, so a frame rendered from it is the frame that was captured.
//
// The palette form an image may carry beside its pixels is not kept: captured frames have none.

// The blob of `image`; empty for a null image or one too large for LZ4 (2 GB of pixels).
std::vector<uint8_t> encode(const Image& image);
// The image of a blob `encode` made; a null image for anything else (other bytes, a blob cut
// short, sizes that do not match).
Image decode(std::span<const uint8_t> blob);

} // namespace movlark::LosslessFrameCodec
