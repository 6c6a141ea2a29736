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

// `buffer` without what lies before `start`: whole when it starts there or later, its tail from
// `start` on when it reaches past it, none when it ends by then (or has no time).
std::optional<AudioSampleBuffer> startingFrom(const AudioSampleBuffer& buffer, MediaTime start) {
    const MediaTime begin = buffer.presentationTime();
    const MediaTime bufferEnd = buffer.endTime();
    if (!begin.isValid() || !bufferEnd.isValid() || !(start < bufferEnd)) return std::nullopt;
    if (!(begin < start)) return buffer;
    const AudioFormat& format = buffer.format();
    // Rounded up, so that what is kept never starts before `start`.
    const auto droppedFrames =
        static_cast<int64_t>(std::ceil((start - begin).seconds() * format.sampleRate - 1e-6));
    if (droppedFrames <= 0) return buffer;
    if (droppedFrames >= buffer.frameCount()) return std::nullopt;
    auto bytes = buffer.bytes().subspan(static_cast<std::size_t>(droppedFrames) * format.bytesPerFrame());
    const MediaTime kept = begin + MediaTime(droppedFrames, format.sampleRate);
    return AudioSampleBuffer::make(format, std::vector<uint8_t>(bytes.begin(), bytes.end()), kept);
}

// Each buffer starting no earlier than the previous one ends: capture clocks that were
// re-anchored can hand over a few samples twice, and a track must play each moment once.
void appendWithoutOverlap(AudioTrack& into, AudioSampleBuffer buffer) {
    if (!into.empty()) {
        const MediaTime previousEnd = into.back().endTime();
        if (previousEnd.isValid() && buffer.presentationTime() < previousEnd) {
            auto rest = startingFrom(buffer, previousEnd);
            if (!rest) return;
            buffer = std::move(*rest);
        }
    }
    into.push_back(std::move(buffer));
}

void appendEndingBy(AudioTrack& into, AudioTrack&& from, std::optional<MediaTime> end) {
    for (AudioSampleBuffer& buffer : from) {
        if (!end) {
            appendWithoutOverlap(into, std::move(buffer));
        } else if (auto kept = endingBy(buffer, *end)) {
            appendWithoutOverlap(into, std::move(*kept));
        }
    }
}

} // namespace

std::vector<AudioTrack>
AudioTrackAssembler::assembleAtStarts(const std::vector<CapturedAudio>& segments,
                                      const std::vector<double>& segmentStarts, double leadingOffset,
                                      const std::vector<std::optional<MediaTime>>& origins) {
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
        const bool hasOrigin = i < origins.size() && origins[i];
        auto epoch = hasOrigin ? origins[i] : earliestPTS(segment.systemSamples, segment.micSamples);
        if (!epoch) continue;
        // In the sample rate's own timescale where there is one, so cuts fall on whole samples.
        const MediaTime start = MediaTime::fromSeconds(*starts[i], 48000);
        MediaTime offset = start - *epoch;
        if (!offset.isValid()) continue;
        std::optional<MediaTime> end;
        if (auto next = nextStart(i)) end = MediaTime::fromSeconds(*next, 48000);
        AudioTrack movedSystem, movedMic;
        auto place = [&](const AudioTrack& from, AudioTrack& into) {
            for (const AudioSampleBuffer& buffer : from) {
                std::optional<AudioSampleBuffer> moved = retimed(buffer, offset);
                // Sound from before the picture started belongs to nothing on screen.
                if (moved && hasOrigin) moved = startingFrom(*moved, start);
                if (moved) into.push_back(std::move(*moved));
            }
        };
        place(segment.systemSamples, movedSystem);
        place(segment.micSamples, movedMic);
        appendEndingBy(system, std::move(movedSystem), end);
        appendEndingBy(mic, std::move(movedMic), end);
    }
    std::vector<AudioTrack> tracks;
    if (!system.empty()) tracks.push_back(std::move(system));
    if (!mic.empty()) tracks.push_back(std::move(mic));
    return tracks;
}

AudioTrack AudioTrackAssembler::spanning(const AudioTrack& track, MediaTime end) {
    AudioTrack result;
    if (!end.isValid()) return track;
    for (const AudioSampleBuffer& buffer : track)
        if (auto kept = endingBy(buffer, end)) result.push_back(std::move(*kept));
    const AudioFormat format = result.empty() ? AudioFormat{} : result.back().format();
    MediaTime cursor = result.empty() ? MediaTime::zero() : result.back().endTime();
    if (!cursor.isValid()) return result;
    // Whole samples of silence, a second per buffer.
    const MediaTime step(format.sampleRate, format.sampleRate);
    while (cursor < end) {
        const MediaTime stop = cursor + step < end ? cursor + step : end;
        const auto frames = static_cast<int64_t>(std::llround((stop - cursor).seconds() * format.sampleRate));
        if (frames <= 0) break;
        std::vector<uint8_t> silence(static_cast<std::size_t>(frames) * format.bytesPerFrame(), 0);
        auto buffer = AudioSampleBuffer::make(format, std::move(silence), cursor);
        if (!buffer) break;
        cursor = buffer->endTime();
        result.push_back(std::move(*buffer));
    }
    return result;
}

std::vector<AudioTrack> AudioTrackAssembler::assemble(const CapturedAudio& audio) {
    return assemble({audio}, {0}, 0);
}

} // namespace movlark
