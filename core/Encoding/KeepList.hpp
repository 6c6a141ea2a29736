#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameTimeline.hpp"

#include <cstdint>
#include <vector>

namespace movlark {

// One stored frame that the compressed encoders write: which blob, and how long it shows (its
// own slot plus the slots of the frames dropped or undecodable after it).
struct KeepEntry {
    int64_t dataIndex = 0;
    double delay = 0;
    // Where the entry starts on the output time line: what the frame transform is given.
    double time = 0;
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

// The same pass over a recording whose blobs carry capture times (`timeline`, one start per
// blob). The output time line is the recording clock: the first kept frame shows from 0, every
// other from its capture time, the last until the timeline's end, so delays follow the capture
// times and the duration stays. No entry lasts less than a slot of 1/maxFps (a lone frame is
// stretched to one; a last frame captured less than a slot before the end merges into the frame
// before it).
// - an undecodable blob, or one similar to the last kept frame (with `deduplicate`), merges into
//   the frame before it;
// - thinning: a frame that starts less than a slot after the last kept one waits for that
//   slot's end (the kept frame lasts until then) and merges away when a later frame arrives by
//   then; so the picture a still stretch shows is the last one captured before it, a capture at
//   maxFps keeps every frame (one a little early for its slot is moved onto it) and one at twice
//   the rate every other;
// - a kept frame is split at each of `splitTimes` (annotation starts) that falls inside it, so a
//   drawing over a still picture appears when it was made; the parts show the same blob and each
//   later part has its split time as `time`. No part is shorter than a slot: a split too close
//   to the frame's end is pulled back, one too close to the part before it merges into that part
//   (which takes the split's time), so a drawing shows at most two slots early, never late.
// A `maxFps` that is not positive and finite stands for kUnthinnedFps.
// Throws std::invalid_argument when the timeline's count differs from the store's. Checks
// cancellation before each blob; store read errors propagate. Empty when no blob decodes.
inline constexpr double kUnthinnedFps = 100; // the finest GIF delay
std::vector<KeepEntry> buildKeepList(const CompressedFrameStore& store, const FrameTimeline& timeline,
                                     double maxFps, bool deduplicate, const std::vector<double>& splitTimes = {});

// The blob of every entry, in order: the list the write pass reads.
std::vector<int64_t> dataIndexes(const std::vector<KeepEntry>& keep);

} // namespace movlark
