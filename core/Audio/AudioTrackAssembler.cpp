#include "Audio/AudioTrackAssembler.hpp"

#include "Audio/AudioTimeWarp.hpp"

namespace movlark {

std::optional<MediaTime> AudioTrackAssembler::earliestPTS(const AudioTrack& system, const AudioTrack& mic) {
    return AudioTimeWarp::earliestPTS(system, mic);
}

std::optional<AudioSampleBuffer> AudioTrackAssembler::retimed(const AudioSampleBuffer& buffer,
                                                              MediaTime offset) {
    if (!offset.isValid()) return buffer;
    MediaTime pts = buffer.presentationTime();
    if (!pts.isValid()) return buffer;
    MediaTime moved = pts + offset;
    if (!moved.isValid()) return std::nullopt;
    return buffer.withPresentationTime(moved);
}

std::vector<AudioTrack> AudioTrackAssembler::assemble(const std::vector<CapturedAudio>& segments,
                                                      const std::vector<double>& segmentDurations,
                                                      double leadingOffset) {
    double cursor = leadingOffset >= 0 ? leadingOffset : 0;
    AudioTrack system;
    AudioTrack mic;
    for (size_t i = 0; i < segments.size(); ++i) {
        const CapturedAudio& segment = segments[i];
        if (auto epoch = earliestPTS(segment.systemSamples, segment.micSamples)) {
            MediaTime offset = MediaTime::fromSeconds(cursor, 600) - *epoch;
            // Without a usable offset the segment's audio would stay at its capture times: it is
            // dropped instead.
            if (offset.isValid()) {
                for (const AudioSampleBuffer& buffer : segment.systemSamples)
                    if (auto moved = retimed(buffer, offset)) system.push_back(std::move(*moved));
                for (const AudioSampleBuffer& buffer : segment.micSamples)
                    if (auto moved = retimed(buffer, offset)) mic.push_back(std::move(*moved));
            }
        }
        if (i < segmentDurations.size() && segmentDurations[i] >= 0) cursor += segmentDurations[i];
    }
    std::vector<AudioTrack> tracks;
    if (!system.empty()) tracks.push_back(std::move(system));
    if (!mic.empty()) tracks.push_back(std::move(mic));
    return tracks;
}

std::vector<AudioTrack> AudioTrackAssembler::assemble(const CapturedAudio& audio) {
    return assemble({audio}, {0}, 0);
}

} // namespace movlark
