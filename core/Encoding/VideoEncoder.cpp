#include "Encoding/VideoEncoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/KeepList.hpp"
#include "Foundation/PartFile.hpp"
#include "Platform/ImageCodec.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace movlark {
namespace {

bool isDrawable(const Image& image) {
    return image && image.width() > 0 && image.height() > 0;
}

std::vector<const AudioTrack*> nonEmptyTracks(const std::vector<AudioTrack>& tracks) {
    std::vector<const AudioTrack*> kept;
    for (const AudioTrack& track : tracks)
        if (!track.empty()) kept.push_back(&track);
    return kept;
}

// One writer from creation to the renamed file. Once the writer has started, any exception that
// leaves through run() cancels it and removes the part file first.
class WriterSession {
public:
    WriterSession(const std::filesystem::path& destination, const VideoEncoder::Environment& environment)
        : destination_(destination), part_(PartFile::pathBeside(destination)), environment_(environment) {}

    // Creates the writer and its inputs and starts it. False when the writer refuses to start
    // without failing; throws on failure (nothing is left behind).
    bool start(const VideoWriterSettings& settings, int audioTrackCount) {
        try {
            writer_ = environment_.makeWriter(part_, settings);
        } catch (...) {
            PartFile::discard(part_);
            throw;
        }
        audioInputs_ = VideoEncoder::addAudioInputs(audioTrackCount, *writer_);
        if (!writer_->startWriting()) {
            const auto failure = VideoEncoder::writerFailure(writer_->status(), writer_->error());
            writer_.reset();
            PartFile::discard(part_);
            if (failure) throw *failure;
            return false;
        }
        writer_->startSession(MediaTime::zero());
        return true;
    }

    // Appends one picture starting at `seconds`. Each picture needs a tick of its own on the
    // writer's time line: a start that rounds onto the previous picture's tick (or before it)
    // moves to the next free tick, so a very short delay costs its frame one tick instead of
    // every frame after it. False, writing nothing, when the picture cannot be drawn; throws
    // when the writer fails or refuses it.
    bool appendFrame(const Image& image, double seconds) {
        if (!isDrawable(image)) return false;
        MediaTime start = MediaTime::fromSeconds(seconds, VideoEncoder::timescale);
        if (lastStart_ && start.isValid() && start <= *lastStart_)
            start = *lastStart_ + MediaTime(1, VideoEncoder::timescale);
        VideoWriterInput& input = writer_->videoInput();
        VideoEncoder::waitUntilReady(input, environment_);
        if (!input.append(image, start)) {
            throwIfFailed();
            throw VideoEncoderError::frameRefused(seconds);
        }
        lastStart_ = start;
        return true;
    }

    // Everything after the last frame: the closing frame (`closing` again at `videoEnd`, which
    // gives the last frame its length in the file; none when it is null), the audio, and the
    // finished file, which lasts until the later of the video's and the audio's end.
    bool complete(const Image& closing, double videoEnd, const std::vector<const AudioTrack*>& tracks,
                  double audioEnd) {
        appendFrame(closing, videoEnd);
        writer_->videoInput().markAsFinished();
        writeAudio(tracks);
        CurrentTask::checkCancelled();
        // The closing frame may have moved a tick past `videoEnd`; the movie lasts until it.
        if (lastStart_) videoEnd = std::max(videoEnd, lastStart_->seconds());
        return finish(std::max(videoEnd, audioEnd));
    }

    // Writes the non-empty tracks into the audio inputs, pairwise and in order.
    void writeAudio(const std::vector<const AudioTrack*>& tracks) {
        const std::size_t pairs = std::min(tracks.size(), audioInputs_.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            CurrentTask::checkCancelled();
            AudioWriterInput& input = *audioInputs_[i];
            for (const AudioSampleBuffer& buffer : *tracks[i]) {
                const MediaTime time = buffer.presentationTime();
                if (!time.isValid() || time < MediaTime::zero()) continue;
                VideoEncoder::waitUntilReady(input, environment_);
                if (input.append(buffer)) continue;
                throwIfFailed();
                break; // refused without a failure: the rest of this track is dropped
            }
            input.markAsFinished();
        }
    }

    // Ends the time line at `endSeconds`, finishes the file and moves it onto the destination.
    bool finish(double endSeconds) {
        writer_->endSession(MediaTime::fromSeconds(endSeconds, VideoEncoder::timescale));
        // A writer that has been asked to finish is not cancelled afterwards, whatever its end.
        const std::unique_ptr<MediaWriter> writer = std::move(writer_);
        if (!VideoEncoder::finishWriting(*writer, part_)) return false;
        try {
            PartFile::moveIntoPlace(part_, destination_);
        } catch (...) {
            PartFile::discard(part_);
            throw;
        }
        return true;
    }

    // Called on the way out of a failed encode after start().
    void abandon() noexcept {
        if (writer_) {
            writer_->cancelWriting();
            writer_.reset();
        }
        PartFile::discard(part_);
    }

private:
    void throwIfFailed() {
        if (auto failure = VideoEncoder::writerFailure(writer_->status(), writer_->error())) throw *failure;
    }

    std::filesystem::path destination_;
    std::filesystem::path part_;
    const VideoEncoder::Environment& environment_;
    std::unique_ptr<MediaWriter> writer_;
    std::vector<AudioWriterInput*> audioInputs_;
    std::optional<MediaTime> lastStart_; // of the picture appended last
};

VideoWriterSettings writerSettings(const Image& first, int rate) {
    VideoWriterSettings settings;
    settings.width = first.width();
    settings.height = first.height();
    settings.averageBitRate = int64_t{settings.width} * int64_t{settings.height} * 4 * int64_t{rate};
    settings.frameRateHint = rate;
    return settings;
}

} // namespace

VideoEncoder::Environment VideoEncoder::Environment::standard() {
    Environment environment;
    environment.makeWriter = makeFFmpegMediaWriter;
    environment.uptime = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    environment.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    return environment;
}

bool VideoEncoder::encode(const FrameList& frames, int fps, const std::vector<AudioTrack>& audioTracks,
                          const std::filesystem::path& toFileURL, const Progress& progress,
                          const Environment& environment) {
    if (frames.empty()) return false;
    const int rate = std::max(fps, 1);
    // The first picture is read once more here, for the movie's size only: a list drawn on demand
    // is read one frame at a time.
    const VideoWriterSettings settings = writerSettings(frames.image(0), rate);

    const auto tracks = nonEmptyTracks(audioTracks);
    WriterSession session(toFileURL, environment);
    if (!session.start(settings, static_cast<int>(tracks.size()))) return false;
    try {
        const int total = static_cast<int>(frames.size());
        const double nominalSlot = 1.0 / rate;
        double t = 0;
        Image last;
        const std::unique_ptr<DecodeAheadWindow> ahead = DecodeAheadWindow::forList(frames);
        for (int i = 0; i < total; ++i) {
            CurrentTask::checkCancelled();
            const auto index = static_cast<std::size_t>(i);
            Image image = ahead ? ahead->next() : frames.image(index);
            const double delay = frames.delay(index);
            // A picture that cannot be drawn is skipped and takes no time.
            if (session.appendFrame(image, t)) t += delay > 0 ? delay : nominalSlot;
            if (progress) progress(i + 1, total);
            last = std::move(image);
        }
        return session.complete(last, t, tracks, latestSampleEnd(audioTracks));
    } catch (...) {
        session.abandon();
        throw;
    }
}

bool VideoEncoder::encode(const std::vector<ProcessedFrame>& frames, int fps,
                          const std::vector<AudioTrack>& audioTracks, const std::filesystem::path& toFileURL,
                          const Progress& progress, const Environment& environment) {
    return encode(FrameList(frames), fps, audioTracks, toFileURL, progress, environment);
}

namespace {

// The write pass shared by both store forms: each kept blob decoded again, transformed at the
// entry's time and written where the delays before it put it.
bool writeKept(const CompressedFrameStore& frameStore, const std::vector<KeepEntry>& keep, int rate,
               const std::filesystem::path& toFileURL, const std::vector<AudioTrack>& audioTracks,
               const VideoEncoder::Progress& progress, const VideoEncoder::FrameTransform& frameTransform,
               const VideoEncoder::Environment& environment) {
    VideoWriterSettings settings;
    {
        // Decoded once more for the video size only; the second pass decodes it again.
        const Image first = ImageCodec::decodeFirstImage(frameStore.data(keep.front().dataIndex));
        if (!isDrawable(first)) return false;
        settings = writerSettings(first, rate);
    }

    // Decoded ahead on the pool while the writer starts and then takes the frames before them.
    DecodeAheadWindow blobs(frameStore, dataIndexes(keep));
    const auto tracks = nonEmptyTracks(audioTracks);
    WriterSession session(toFileURL, environment);
    if (!session.start(settings, static_cast<int>(tracks.size()))) return false;
    try {
        const int total = static_cast<int>(keep.size());
        double t = 0;
        Image last;
        for (int k = 0; k < total; ++k) {
            CurrentTask::checkCancelled();
            const KeepEntry& entry = keep[static_cast<std::size_t>(k)];
            Image image = blobs.next();
            // A blob that no longer decodes, or a transform that gives nothing, skips the frame
            // and its time.
            if (image && frameTransform) image = frameTransform(image, entry.time);
            if (session.appendFrame(image, t)) {
                last = std::move(image);
                t += entry.delay;
            }
            if (progress) progress(k + 1, total);
        }
        // The closing frame repeats the picture written last, as transformed, without calling
        // the transform again.
        return session.complete(last, t, tracks, VideoEncoder::latestSampleEnd(audioTracks));
    } catch (...) {
        session.abandon();
        throw;
    }
}

} // namespace

bool VideoEncoder::encodeCompressed(const CompressedFrameStore& frameStore, int fps, bool deduplicate,
                                    const std::filesystem::path& toFileURL,
                                    const std::vector<AudioTrack>& audioTracks, const Progress& progress,
                                    const FrameTransform& frameTransform, const Environment& environment) {
    if (frameStore.count() < 1) return false;
    // Callers record at one frame a second or more; a lower rate would make every slot endless.
    const int rate = std::max(fps, 1);
    const std::vector<KeepEntry> keep = buildKeepList(frameStore, 1.0 / rate, deduplicate);
    if (keep.empty()) return false;
    return writeKept(frameStore, keep, rate, toFileURL, audioTracks, progress, frameTransform, environment);
}

bool VideoEncoder::encodeCompressed(const CompressedFrameStore& frameStore, const FrameTimeline& timeline,
                                    double maxFps, bool deduplicate, const std::filesystem::path& toFileURL,
                                    const std::vector<AudioTrack>& audioTracks, const Progress& progress,
                                    const FrameTransform& frameTransform,
                                    const std::vector<double>& splitTimes, const Environment& environment) {
    if (frameStore.count() < 1) return false;
    const std::vector<KeepEntry> keep = buildKeepList(frameStore, timeline, maxFps, deduplicate, splitTimes);
    if (keep.empty()) return false;
    const double rate = std::isfinite(maxFps) && maxFps >= 1 ? maxFps : 1.0;
    return writeKept(frameStore, keep, static_cast<int>(std::lround(rate)), toFileURL, audioTracks, progress,
                     frameTransform, environment);
}

bool VideoEncoder::encodeCompressed(std::vector<std::vector<uint8_t>> frames, int fps, bool deduplicate,
                                    const std::filesystem::path& toFileURL,
                                    const std::vector<AudioTrack>& audioTracks, const Progress& progress,
                                    const FrameTransform& frameTransform, const Environment& environment) {
    const InMemoryFrameStore store(std::move(frames));
    return encodeCompressed(store, fps, deduplicate, toFileURL, audioTracks, progress, frameTransform,
                            environment);
}

std::vector<AudioWriterInput*> VideoEncoder::addAudioInputs(int count, MediaWriter& writer) {
    std::vector<AudioWriterInput*> inputs;
    for (int i = 0; i < count; ++i)
        if (writer.canAddAudioInput()) inputs.push_back(&writer.addAudioInput());
    return inputs;
}

void VideoEncoder::waitUntilReady(const MediaWriterInput& input, const Environment& environment) {
    const double start = environment.uptime();
    while (!input.isReadyForMoreMediaData()) {
        CurrentTask::checkCancelled();
        if (environment.uptime() >= start + stallSeconds)
            throw VideoEncoderError::writerStalled(stallSeconds);
        environment.sleep(readinessPollSeconds);
    }
}

std::optional<VideoEncoderError> VideoEncoder::writerFailure(MediaWriter::Status status,
                                                             const std::optional<MediaWriter::Error>& error) {
    if (status != MediaWriter::Status::failed) return std::nullopt;
    if (!error) return VideoEncoderError::writerFailed("", 0, "AVAssetWriter reported no error");
    return VideoEncoderError::writerFailed(error->domain, error->code, error->message);
}

bool VideoEncoder::finishWriting(MediaWriter& writer, const std::filesystem::path& file) {
    writer.finishWriting();
    const MediaWriter::Status status = writer.status();
    if (status == MediaWriter::Status::completed) return true;
    discardPartialFile(file);
    if (auto failure = writerFailure(status, writer.error())) throw *failure;
    return false;
}

double VideoEncoder::latestSampleEnd(const std::vector<AudioTrack>& tracks) {
    double latest = 0;
    for (const AudioTrack& track : tracks) {
        if (track.empty()) continue;
        const AudioSampleBuffer& last = track.back();
        if (!last.presentationTime().isValid()) continue;
        const MediaTime end = last.duration().isValid() ? last.endTime() : last.presentationTime();
        const double seconds = end.seconds();
        if (std::isfinite(seconds)) latest = std::max(latest, seconds);
    }
    return latest;
}

void VideoEncoder::discardPartialFile(const std::filesystem::path& file) noexcept {
    PartFile::discard(file);
}

} // namespace movlark
