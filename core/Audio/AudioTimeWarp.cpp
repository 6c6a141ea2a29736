/*
 * Re-times a segment's audio through its time map. The CapturedAudio overload takes one epoch from
 * earliestPTS and uses it for both lists, which keeps system and microphone sound in step.
 */
#include "Audio/AudioTimeWarp.hpp"

#include "Audio/AudioTrackAssembler.hpp"

namespace movlark {

std::optional<MediaTime> AudioTimeWarp::earliestPTS(const AudioTrack& system, const AudioTrack& mic) {
    std::optional<MediaTime> earliest;
    for (const AudioTrack* track : {&system, &mic}) {
        if (track->empty()) continue;
        // Only the first buffer is looked at, so this is a track's earliest time only if its
        // buffers are in time order.
        MediaTime pts = track->front().presentationTime();
        if (!pts.isValid()) continue;
        if (!earliest || pts < *earliest) earliest = pts;
    }
    return earliest;
}

AudioTrack AudioTimeWarp::warp(const AudioTrack& track, const TimeMap& map, MediaTime epoch) {
    AudioTrack result;
    for (const AudioSampleBuffer& buffer : track) {
        MediaTime pts = buffer.presentationTime();
        if (!pts.isValid()) continue;
        double sourceTime = (pts - epoch).seconds();
        auto edited = map.map(sourceTime);
        if (!edited) continue;
        // The epoch is not added back: with an epoch of 10 s, a buffer at 12 s is looked up at 2
        // s, and if the map gives 1.5 s it lands at 1.5 s.
        MediaTime target = MediaTime::fromSeconds(*edited, pts.timescale());
        MediaTime offset = target - pts;
        // An offset that cannot be expressed would leave the buffer at its capture time.
        if (!offset.isValid()) continue;
        if (auto moved = AudioTrackAssembler::retimed(buffer, offset)) result.push_back(std::move(*moved));
    }
    return result;
}

CapturedAudio AudioTimeWarp::warp(const CapturedAudio& audio, const TimeMap& map) {
    if (map.breakpoints().empty()) return audio;
    auto epoch = earliestPTS(audio.systemSamples, audio.micSamples);
    if (!epoch) return audio;
    return {warp(audio.systemSamples, map, *epoch), warp(audio.micSamples, map, *epoch)};
}

} // namespace movlark
