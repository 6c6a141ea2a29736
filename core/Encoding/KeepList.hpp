#pragma once

#include "Encoding/CompressedFrameStore.hpp"

#include <cstdint>
#include <vector>

namespace movlark {

// One stored frame that the compressed encoders write: which blob, and how long it shows (its
// own slot plus the slots of the frames dropped or undecodable after it).
struct KeepEntry {
    int64_t dataIndex = 0;
    double delay = 0;
};

// The first pass of every compressed encoder (GIF, APNG, WebP and MP4 alike), so that a
// recording keeps the same frames and timing whatever it is written as. Decodes each blob of
// `store` once, holding at most the last kept image and the current one:
// - an undecodable blob adds its `slot` to the frame before it (before the first decodable
//   frame that time is lost);
// - with `deduplicate`, a frame similar to the last kept one (GIFEncoder::
//   compressedFramesAreSimilar) is dropped and its slot added to that frame;
// - every other frame is kept with one slot.
// Checks cancellation before each blob; store read errors propagate. Empty when no blob decodes.
std::vector<KeepEntry> buildKeepList(const CompressedFrameStore& store, double slot, bool deduplicate);

} // namespace movlark
