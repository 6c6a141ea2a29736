#include "Audio/AudioTrackAssembler.hpp"

#include "Audio/AudioTimeWarp.hpp"

#include <algorithm>
#include <cmath>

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

namespace {

// `buffer` without what lies at or after `end`: whole when it ends by then, cut to the frames
// before `end` when it reaches past it, none when it starts at or after it (or has no time).
std::optional<AudioSampleBuffer> endingBy(const AudioSampleBuffer& buffer, MediaTime end) {
    const MediaTime start = buffer.presentationTime();
    if (!start.isValid() || !(start < end)) return std::nullopt;
    const MediaTime bufferEnd = buffer.endTime();
    if (!bufferEnd.isValid() || !(end < bufferEnd)) return buffer;
    const AudioFormat& format = buffer.format();
    const double keptSeconds = (end - start).seconds();
    // The nudge keeps a cut that falls on a whole sample from losing it to rounding.
    const auto keptFrames = static_cast<int64_t>(std::floor(keptSeconds * format.sampleRate + 1e-6));
    if (keptFrames <= 0) return std::nullopt;
    if (keptFrames >= buffer.frameCount()) return buffer;
    auto bytes = buffer.bytes().first(static_cast<std::size_t>(keptFrames) * format.bytesPerFrame());
    return AudioSampleBuffer::make(format, std::vector<uint8_t>(bytes.begin(), bytes.end()), start);
}

void appendEndingBy(AudioTrack& into, AudioTrack&& from, std::optional<MediaTime> end) {
    for (AudioSampleBuffer& buffer : from) {
        if (!end) {
            into.push_back(std::move(buffer));
        } else if (auto kept = endingBy(buffer, *end)) {
            into.push_back(std::move(*kept));
        }
    }
}

} // namespace

std::vector<AudioTrack> AudioTrackAssembler::assembleAtStarts(const std::vector<CapturedAudio>& segments,
                                                              const std::vector<double>& segmentStarts,
                                                              double leadingOffset) {
    const double lead = leadingOffset >= 0 ? leadingOffset : 0;
    // Each placeable segment's start on the output time line.
    std::vector<std::optional<double>> starts(segments.size());
    double previous = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i >= segmentStarts.size() || !(segmentStarts[i] >= previous)) continue;
        previous = segmentStarts[i];
        starts[i] = lead + segmentStarts[i];
    }
    auto nextStart = [&](size_t i) -> std::optional<double> {
        for (size_t j = i + 1; j < starts.size(); ++j)
            if (starts[j]) return starts[j];
        return std::nullopt;
    };

    AudioTrack system;
    AudioTrack mic;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!starts[i]) continue;
        const CapturedAudio& segment = segments[i];
        auto epoch = earliestPTS(segment.systemSamples, segment.micSamples);
        if (!epoch) continue;
        // In the sample rate's own timescale where there is one, so cuts fall on whole samples.
        MediaTime offset = MediaTime::fromSeconds(*starts[i], 48000) - *epoch;
        if (!offset.isValid()) continue;
        std::optional<MediaTime> end;
        if (auto next = nextStart(i)) end = MediaTime::fromSeconds(*next, 48000);
        AudioTrack movedSystem, movedMic;
        for (const AudioSampleBuffer& buffer : segment.systemSamples)
            if (auto moved = retimed(buffer, offset)) movedSystem.push_back(std::move(*moved));
        for (const AudioSampleBuffer& buffer : segment.micSamples)
            if (auto moved = retimed(buffer, offset)) movedMic.push_back(std::move(*moved));
        appendEndingBy(system, std::move(movedSystem), end);
        appendEndingBy(mic, std::move(movedMic), end);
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
