#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Encoding/MediaWriter.hpp"
#include "Encoding/VideoEncoderError.hpp"
#include "Types/AudioSampleBuffer.hpp"
#include "Types/FrameList.hpp"
#include "Types/ProcessedFrame.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace movlark {

// Frames (and optional audio tracks) to an MP4 file with H.264 video and one AAC track per
// non-empty audio track. Stateless; every call runs synchronously on the calling thread, which
// may be cancelled through CurrentTask (the encoder checks before each frame, before each audio
// track, after the audio and while waiting for the writer).
//
// The file is written into a hidden part file beside the destination and renamed onto it only
// when complete: a failed or cancelled encode leaves an earlier file at the destination as it
// was, and no part file behind.
struct VideoEncoder {
    // (frames done so far, frames in the list): once per frame, skipped ones included; called on
    // the encoding thread.
    using Progress = std::function<void(int completed, int total)>;

    static constexpr int32_t timescale = 600;  // every time handed to the writer
    static constexpr double stallSeconds = 30; // longest wait for a not-ready input
    static constexpr double readinessPollSeconds = 0.005;

    // What an encode runs on. standard() is FFmpeg, the steady clock and a real sleep; tests
    // substitute a fake writer and a clock that advances when slept on.
    struct Environment {
        MediaWriterFactory makeWriter;
        std::function<double()> uptime; // monotonic seconds
        std::function<void(double seconds)> sleep;
        static Environment standard();
    };

    // Each frame lasts its own delay, or 1 / max(fps, 1) when the delay is not positive; a frame
    // without a drawable picture is skipped and takes no time. Starts are rounded to 1/600 s; a
    // start that rounds onto the previous frame's (or earlier) moves to the next free tick, and
    // the frames after it keep their own times. The video is the first frame's size and its
    // average bit rate width × height × 4 × max(fps, 1). A closing frame (the last image again)
    // gives the last frame its length; the file lasts until the later of the video's and the
    // audio's end. Audio buffers are written at their own times; those before zero or without a
    // time are skipped.
    //
    // False when nothing was written: no frames, a writer that refused to start without failing,
    // or one that finished neither completed nor failed. Throws VideoEncoderError (frameRefused
    // when the writer refuses a picture without failing: no frame is dropped silently),
    // MediaWriterCreationError, CancellationError, or std::filesystem::filesystem_error when the
    // finished file cannot be moved onto the destination.
    // The frames are read one at a time, in order (a list drawn on demand is never held whole).
    static bool encode(const FrameList& frames, int fps, const std::vector<AudioTrack>& audioTracks,
                       const std::filesystem::path& toFileURL, const Progress& progress = {},
                       const Environment& environment = Environment::standard());
    static bool encode(const std::vector<ProcessedFrame>& frames, int fps,
                       const std::vector<AudioTrack>& audioTracks, const std::filesystem::path& toFileURL,
                       const Progress& progress = {},
                       const Environment& environment = Environment::standard());

    // Redraws one frame before it is written (annotations are burnt in here): the decoded image
    // and where the frame starts in the movie, in seconds. Called on the encoding thread, in frame
    // order; a null result skips the frame.
    using FrameTransform = std::function<Image(const Image& image, double presentationSeconds)>;

    // A recording's frames, stored as encoded stills taken `fps` times a second. The keep pass
    // (the one the GIF encoder uses) decides which frames are written and for how long: with
    // `deduplicate`, frames similar to the last kept one are dropped and lengthen it; undecodable
    // blobs lengthen the frame before them. The video is the first kept frame's size, its bit
    // rate width × height × 4 × fps. Each kept blob is decoded again, passed through
    // `frameTransform` and written (times as `encode` rounds them); one that no longer decodes is
    // skipped with its time. The closing frame repeats the last picture written. Progress counts
    // kept frames. Holds one decoded image at a time.
    //
    // False, touching nothing, for an empty store, no decodable frame, or a first kept frame that
    // no longer decodes; otherwise as `encode`. A store read error propagates (in the second pass
    // after the part file is removed).
    static bool encodeCompressed(const CompressedFrameStore& frameStore, int fps, bool deduplicate,
                                 const std::filesystem::path& toFileURL,
                                 const std::vector<AudioTrack>& audioTracks = {},
                                 const Progress& progress = {}, const FrameTransform& frameTransform = {},
                                 const Environment& environment = Environment::standard());
    // The same over blobs with capture times: frames and delays from buildKeepList's timeline
    // form (capture times, thinning to `maxFps`, splits at `splitTimes`); the transform is given
    // each entry's time on the recording clock, which is also where it starts in the movie. The
    // bit rate is width × height × 4 × maxFps (rounded, at least 1).
    static bool encodeCompressed(const CompressedFrameStore& frameStore, const FrameTimeline& timeline,
                                 double maxFps, bool deduplicate, const std::filesystem::path& toFileURL,
                                 const std::vector<AudioTrack>& audioTracks = {},
                                 const Progress& progress = {}, const FrameTransform& frameTransform = {},
                                 const std::vector<double>& splitTimes = {},
                                 const Environment& environment = Environment::standard());
    // The same over blobs in memory (wrapped in an InMemoryFrameStore).
    static bool encodeCompressed(std::vector<std::vector<uint8_t>> frames, int fps, bool deduplicate,
                                 const std::filesystem::path& toFileURL,
                                 const std::vector<AudioTrack>& audioTracks = {},
                                 const Progress& progress = {}, const FrameTransform& frameTransform = {},
                                 const Environment& environment = Environment::standard());

    // ---- the steps, shared by every way in ----

    // Adds up to `count` audio inputs, as many as the writer accepts, in order.
    static std::vector<AudioWriterInput*> addAudioInputs(int count, MediaWriter& writer);
    // Returns once `input` is ready; throws CancellationError or writerStalled(30).
    static void waitUntilReady(const MediaWriterInput& input, const Environment& environment);
    // writerFailed for a failed writer (an empty domain, code 0 and "AVAssetWriter reported no
    // error" when it holds no error); none for every other status.
    static std::optional<VideoEncoderError> writerFailure(MediaWriter::Status status,
                                                          const std::optional<MediaWriter::Error>& error);
    // Finishes the file: true when completed; false (file removed) for an end other than
    // completed or failed; throws writerFailed (file removed) when failed.
    static bool finishWriting(MediaWriter& writer, const std::filesystem::path& file);
    // The end, in seconds, of the audio: the largest end of each non-empty track's last buffer
    // (its time plus its duration when that is valid), at least 0.
    static double latestSampleEnd(const std::vector<AudioTrack>& tracks);
    static void discardPartialFile(const std::filesystem::path& file) noexcept;
};

} // namespace movlark
