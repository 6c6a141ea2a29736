#pragma once

#include "Encoding/Muxing/GIFFrameLayout.hpp"

#include <cstdint>
#include <span>

namespace movlark::GIFByteLayout {

// Takes a one-image GIF apart so its colour table, image descriptor and LZW data can be copied
// into an animation. The file must have a global colour table and an image without a local one.
// Throws MuxError::unexpectedLayout naming what was missing or wrong ("truncated before header",
// "not a GIF", …, "unexpected block introducer 0x3b"). Bytes after the image are not read.
GIFFrameLayout parseSingleFrame(std::span<const uint8_t> bytes);

} // namespace movlark::GIFByteLayout
