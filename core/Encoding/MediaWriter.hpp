#pragma once

#include "Types/AudioSampleBuffer.hpp"
#include "Types/Image.hpp"
#include "Types/MediaTime.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace movlark {

// What the MP4 encoder asks of a movie writer: the role of the platform's asset writer. The
// real one (makeFFmpegMediaWriter) writes H.264 and AAC into an MPEG-4 file; tests put a fake
// behind the same interface to reach the stall and failure paths that a synchronous writer
// never shows.
//
// One thread drives a writer: create, add inputs, startWriting, startSession, append, mark the
// inputs finished, endSession, finishWriting (or cancelWriting at any point after creation).
// Calls never block on the file beyond the work they do; finishWriting returns once the file is
// complete or has failed.

struct VideoWriterSettings {
    int width = 0;  // the picture size in pixels; the file may round it up to even
    int height = 0; // (the extra column or row is black)
    // Average bits per second of the H.264 stream; 0 asks for constant high quality instead.
    int64_t averageBitRate = 0;
    // The expected frame rate: a hint for rate control only, frames carry their own times.
    int frameRateHint = 30;
};

class MediaWriterInput {
public:
    virtual ~MediaWriterInput() = default;
    // False while the writer wants the caller to wait before the next append.
    virtual bool isReadyForMoreMediaData() const = 0;
    // No more appends will come to this input.
    virtual void markAsFinished() = 0;
};

class VideoWriterInput : public MediaWriterInput {
public:
    // Draws `image` over opaque black, stretched to the video size (transparent pixels become
    // black), and appends it shown from `presentationTime`. False when the writer refuses it:
    // then look at the writer's status; when it has not failed, the frame was merely skipped
    // (a time that does not advance, an unusable image).
    virtual bool append(const Image& image, MediaTime presentationTime) = 0;
};

class AudioWriterInput : public MediaWriterInput {
public:
    // Appends PCM audio at the buffer's own presentation time (gaps become silence). False when
    // refused, as for video.
    virtual bool append(const AudioSampleBuffer& buffer) = 0;
};

class MediaWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };
    // Why a writer failed: the library that failed, its error code and a readable message.
    struct Error {
        std::string domain;
        int64_t code = 0;
        std::string message;
        friend bool operator==(const Error&, const Error&) = default;
    };

    virtual ~MediaWriter() = default;

    virtual VideoWriterInput& videoInput() = 0;
    // Audio inputs produce AAC, 2 channels, 44100 Hz, 128 kbit/s. Only before startWriting.
    virtual bool canAddAudioInput() const = 0;
    virtual AudioWriterInput& addAudioInput() = 0;

    // Opens the codecs and writes the file header. False when refused (status then tells).
    virtual bool startWriting() = 0;
    virtual void startSession(MediaTime time) = 0;
    // Where the movie ends: the last video frame lasts until here. A frame that starts here (or a
    // last frame whose end is never given) is shown for no time and is left out of the file.
    virtual void endSession(MediaTime time) = 0;
    // Completes the file; the status afterwards is completed or failed.
    virtual void finishWriting() = 0;
    // Abandons the file (closed unfinished; the caller removes it); status cancelled.
    virtual void cancelWriting() = 0;

    virtual Status status() const = 0;
    virtual std::optional<Error> error() const = 0;
};

// Thrown when a writer cannot be created at all (the file cannot be opened, no H.264 encoder).
class MediaWriterCreationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using MediaWriterFactory = std::function<std::unique_ptr<MediaWriter>(const std::filesystem::path& file,
                                                                      const VideoWriterSettings& settings)>;

// The FFmpeg writer: libavformat MP4, libx264 High profile with an automatic level and no
// B-frames (every picture's length stands in the sample table), native AAC, times in 1/600 s.
// Creates `file` exclusively (O_EXCL|O_NOFOLLOW: it fails when anything is there) and writes it in
// place: callers give a fresh part file beside the destination, rename it once the status is
// completed and remove it otherwise. A write, flush or close failure fails the writer. Throws
// MediaWriterCreationError.
std::unique_ptr<MediaWriter> makeFFmpegMediaWriter(const std::filesystem::path& file,
                                                   const VideoWriterSettings& settings);

} // namespace movlark
