#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movlark {

// libwebp assembles an animation whose frames are all alike (a recording whose picture never
// changes) into a still WebP, which has no duration: viewers show it without end, and a library
// or a page sees no animation. This rewrites such a still as an animation (VP8X, ANIM, one ANMF
// over the whole canvas) that shows the same coded picture for `durationMs`, keeping its bytes.
//
// `still`: a whole WebP file; `width` × `height`: its canvas; `loopCount`: as the ANIM chunk
// stores it (0 endless, at most 65535); `durationMs`: clamped to the 24 bits a frame holds.
// None when `still` is already animated, is not a WebP file this understands, or the duration is
// not positive.
std::optional<std::vector<uint8_t>> animatedStill(std::span<const uint8_t> still, int64_t width, int64_t height,
                                                  int loopCount, int64_t durationMs);

} // namespace movlark
