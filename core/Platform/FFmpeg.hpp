#pragma once

// Ownership of FFmpeg's C objects. Only core sources include this (FFmpeg is linked privately
// to the core library); public headers never expose FFmpeg types.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Types/AudioSampleBuffer.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace movlark::ffmpeg {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
// A context opened for reading (avformat_open_input); with an I/O context of ours
// (openInputFile), that and its file go with it.
struct InputFormatDeleter {
    void operator()(AVFormatContext* context) const;
};
// A context made for writing (avformat_alloc_output_context2); its file is closed separately.
// An I/O context of the caller's own (AVFMT_FLAG_CUSTOM_IO) is the caller's to free.
struct OutputFormatDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE) &&
            !(context->flags & AVFMT_FLAG_CUSTOM_IO))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

// openInputFile's refusal of a path that is no regular file (a pipe, a device, a folder).
inline constexpr int kNotRegularFileError = FFERRTAG('N', 'R', 'E', 'G');
// openInputFile's refusal of a regular file that does not start as a movie container does.
inline constexpr int kNotAMovieError = FFERRTAG('N', 'M', 'O', 'V');
// What a read of an input answers once its opening has read kOpeningReadBytes (see
// liftOpeningBound): a movie's header and stream analysis take a few megabytes (tens for a
// movie of many hours), while a container signature followed by zeros or noise would have some
// demuxers walk the whole file in steps of a few bytes, looking for a header.
inline constexpr int kOpeningTooLongError = FFERRTAG('O', 'P', 'N', 'L');
inline constexpr int64_t kOpeningReadBytes = int64_t{64} << 20;

// The movie containers the reader opens, by the first kMovieSignatureBytes of a file: ISO base
// media (MP4, MOV, M4V: a box type at offset 4, "ftyp" of a file type box's size or, in older
// QuickTime files, "moov", "mdat", "wide", "free", "skip" or "pnot"), Matroska and WebM (the
// EBML magic), AVI ("RIFF" … "AVI " and its header list). The FFmpeg demuxer for it, or null
// for anything else (an image FFmpeg could read too).
inline constexpr std::size_t kMovieSignatureBytes = 24;
const AVInputFormat* movieDemuxerForSignature(const uint8_t* head, std::size_t size);

// FFmpeg's own text for an error code ("Invalid data found when processing input").
inline std::string errorText(int code) {
    if (code == kNotRegularFileError) return "not a regular file";
    if (code == kNotAMovieError) return "not a movie file (it starts as no MP4, MOV, Matroska, WebM or AVI file does)";
    if (code == kOpeningTooLongError) return "no movie header within its first 64 MiB";
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// Opens the file at `path` for reading as avformat_open_input does, through a descriptor of
// our own: the open never blocks, and anything but a regular file (a link is followed) is
// refused with kNotRegularFileError before FFmpeg reads a byte. A pipe would otherwise hold the
// reading thread until some writer came, and FFmpeg never takes the path for a protocol name.
// A file that does not start as a movie container does is refused with kNotAMovieError after
// one small read, and the container's own demuxer reads the others: FFmpeg never probes, so an
// image or a file of zeros is never handed to a demuxer that would buffer the whole of it.
// The calling thread's current task (CurrentTask) is the context's for its whole life: once it
// is cancelled, every read fails with AVERROR_EXIT.
// 0 with `format` owning the context and its file, or a negative AVERROR code.
int openInputFile(InputFormatPtr& format, const std::filesystem::path& path);

// Ends the bound on what the opening of an input from openInputFile reads: call once the
// streams are known (after avformat_find_stream_info), before reading the movie's packets.
void liftOpeningBound(AVFormatContext* context);

// The seek callback of an I/O context over the file `fd`: AVSEEK_SIZE gives the file's size,
// anything else moves as lseek does. The new offset, or a negative AVERROR code.
int64_t seekFile(int fd, int64_t offset, int whence);

// Quiets FFmpeg's own console messages (our errors carry its texts); call before any other use.
void initialize();

// Worker threads for picture conversion beside a multi-threaded codec: enough to keep conversion
// off the critical path without crowding the codec's own threads.
int conversionThreadCount();

// FFmpeg's packed (interleaved) sample format for a PCM sample type.
AVSampleFormat packedSampleFormat(AudioFormat::SampleType type);

// Makes and initialises a resampler from interleaved PCM in `source` (its channels in FFmpeg's
// default layout) to `outChannels` channels in the default layout, in `outFormat` at `outRate`.
// A mono source (a microphone) plays on every output channel at its own level, not 3 dB down.
// Returns 0, or FFmpeg's negative error code with `resampler` left empty.
int makeResampler(SwrPtr& resampler, const AudioFormat& source, int outChannels, AVSampleFormat outFormat,
                  int outRate);

} // namespace movlark::ffmpeg
