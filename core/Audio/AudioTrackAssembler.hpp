#pragma once

#include "Audio/CapturedAudio.hpp"

#include <optional>
#include <vector>

namespace movlark {

// Lays the audio of recorded segments end to end on the output time line: each segment's
// earliest buffer lands where the durations of the segments before it, plus a leading offset,
// end. System audio and microphone of a segment share one offset and so stay in step.
struct AudioTrackAssembler {
    // Zero, one or two tracks: system audio first, then microphone. A negative offset counts as
    // 0; a missing or negative duration as 0.
    static std::vector<AudioTrack> assemble(const std::vector<CapturedAudio>& segments,
                                            const std::vector<double>& segmentDurations,
                                            double leadingOffset);
    // The same with each segment placed where the picture starts showing it: segment i's earliest
    // buffer lands at leadingOffset + segmentStarts[i]. Where the next segment starts, the one
    // before it ends: its buffers from there on are dropped and a buffer reaching past it is cut
    // short, so neither track ever plays two segments at once. A segment without a start (or with
    // one that is negative, not a number, or earlier than the previous segment's) cannot be placed
    // and is left out; it ends nothing.
    //
    // `origins[i]`, when given, is the time in segment i's buffers that lands on its start (its
    // picture's first moment) instead of its earliest buffer: sound recorded before the picture
    // started is cut away there, sound that started later keeps its distance. Within a track no
    // buffer overlaps the one before it (an overlap is cut from the later buffer's front).
    static std::vector<AudioTrack>
    assembleAtStarts(const std::vector<CapturedAudio>& segments, const std::vector<double>& segmentStarts,
                     double leadingOffset, const std::vector<std::optional<MediaTime>>& origins = {});
    // The track as long as a picture that ends at `end`: what plays at or after `end` is cut
    // away, and where the track stops earlier (or has nothing), silence in its own format
    // (48 kHz stereo float for an empty track) follows up to `end`.
    static AudioTrack spanning(const AudioTrack& track, MediaTime end);
    // One recording moved so that its earliest buffer starts at 0.
    static std::vector<AudioTrack> assemble(const CapturedAudio& audio);
    // The buffer with `offset` added to its presentation time (the audio is shared); unchanged
    // when the offset is invalid; none when the new time cannot be expressed.
    static std::optional<AudioSampleBuffer> retimed(const AudioSampleBuffer& buffer, MediaTime offset);
    static std::optional<MediaTime> earliestPTS(const AudioTrack& system, const AudioTrack& mic);
};

} // namespace movlark
