#pragma once

#include "Audio/CapturedAudio.hpp"
#include "Processing/TimeMap.hpp"

#include <optional>

namespace movlark {

// Moves a segment's audio from capture time to edited time through the segment's time map, so
// that it follows the same cuts and speed-ups as its frames. Only presentation times change: a
// buffer stays whole with a new time, or is dropped whole when its start falls into a cut.
struct AudioTimeWarp {
    // Both lists re-timed against their common earliest time; unchanged when the map has no
    // breakpoints or no buffer has a valid time.
    static CapturedAudio warp(const CapturedAudio& audio, const TimeMap& map);
    // Each buffer's start becomes map(start - epoch); buffers without a valid time or whose time
    // maps to none are dropped.
    static AudioTrack warp(const AudioTrack& track, const TimeMap& map, MediaTime epoch);
    // The earlier of the first valid times of the two lists (system wins a tie); none when neither
    // list starts with a valid time.
    static std::optional<MediaTime> earliestPTS(const AudioTrack& system, const AudioTrack& mic);
};

} // namespace movlark
