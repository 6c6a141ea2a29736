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
    static std::vector<AudioTrack> assembleAtStarts(const std::vector<CapturedAudio>& segments,
                                                    const std::vector<double>& segmentStarts,
                                                    double leadingOffset);
    // One recording moved so that its earliest buffer starts at 0.
    static std::vector<AudioTrack> assemble(const CapturedAudio& audio);
    // The buffer with `offset` added to its presentation time (the audio is shared); unchanged
    // when the offset is invalid; none when the new time cannot be expressed.
    static std::optional<AudioSampleBuffer> retimed(const AudioSampleBuffer& buffer, MediaTime offset);
    static std::optional<MediaTime> earliestPTS(const AudioTrack& system, const AudioTrack& mic);
};

} // namespace movlark
