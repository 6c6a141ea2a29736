#pragma once

#include "Types/AudioSampleBuffer.hpp"
#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

namespace movlark {

// Reads a movie file sample by sample through FFmpeg: the decoded pictures of its first video
// track as BGRA images with their presentation times, and optionally the PCM audio of its first
// audio track. The shared reading layer of the video decoder and the remuxer; one thread uses a
// reader, which owns every FFmpeg object until it is destroyed.
class MovieReader {
public:
    // A decoded picture; `seconds` is NaN when the sample carries no time. `image` is null when
    // the picture could not be converted to BGRA.
    struct Picture {
        Image image;
        double seconds;
    };
    using Sample = std::variant<Picture, AudioSampleBuffer>;

    // Opens `url`. Throws VideoDecoderError: readFailed when the file cannot be opened or probed,
    // does not start as one of the containers of isMovieFile does (refused after one small read,
    // before FFmpeg sees it: a large image or a file of zeros is never buffered whole), or the
    // video decoder cannot start; noVideoTrack when it has no video track. The opening thread's
    // current task (CurrentTask) stays the reader's: once it is cancelled, opening and next()
    // throw CancellationError at their next read.
    // With `appliesTrackTransform`, pictures come upright: the track's display rotation (a
    // multiple of 90°; a phone's portrait movie is stored landscape with a 90° matrix) is applied
    // to each picture and to naturalSize(). Off, pictures are as stored (what a remux keeps).
    explicit MovieReader(const std::filesystem::path& url, bool includeAudio = false,
                         bool appliesTrackTransform = false);

    // Whether `url` is a movie with a video track that this reader opens: a regular file
    // (symbolic links followed) that starts as a movie container does (ISO base media as MP4,
    // MOV and M4V are, Matroska and WebM, AVI). Never throws; a pipe or a device is no movie and
    // is never read. An image that FFmpeg could also read (a GIF, a PNG) is no movie either.
    static bool isMovieFile(const std::filesystem::path& url);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // The next sample in delivery order (pictures in presentation order), none at the end.
    // Throws VideoDecoderError::readFailed when reading breaks off.
    std::optional<Sample> next();

    // Frames per second the track states (its average rate), 0 when it states none.
    double nominalFrameRate() const;
    // The number of pictures the container declares for the track (an MP4's sample table), read
    // without decoding; 0 when it declares none.
    int64_t declaredFrameCount() const;
    // The pictures a player shows: reads the rest of the file's packets without decoding them
    // and counts the track's pictures that the container does not set aside (an edit list sets
    // aside a picture that starts where the movie ends). Call it on a reader that next() has not
    // read from; afterwards next() delivers nothing. Throws VideoDecoderError::readFailed when
    // reading breaks off.
    int64_t countShownFrames();
    // Pixel size of the track's pictures (upright when the track transform is applied).
    Size naturalSize() const;
    // Length of the whole file in seconds, 0 when unknown.
    double durationSeconds() const;
    // Where the file's time line starts (sample times are on it), 0 when unknown.
    double startSeconds() const;
    bool hasAudio() const;
    // Quarter turns clockwise that make the stored pictures upright (0 to 3), from the track's
    // display matrix; 0 without one. Applied to the pictures only with `appliesTrackTransform`.
    int clockwiseQuarterTurns() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace movlark
