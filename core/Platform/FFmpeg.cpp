#include "Platform/FFmpeg.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Foundation/ProcessorCount.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace movlark::ffmpeg {

namespace {

constexpr int kInputBufferBytes = 64 * 1024;

// The file behind an I/O context of ours (its opaque pointer), and the task that reads it.
struct InputFile {
    UniqueFd fd;
    std::stop_token stop;
    // Bytes the opening may still read; none once the caller has lifted the bound.
    std::optional<int64_t> openingBudget = kOpeningReadBytes;
};

int readInput(void* opaque, uint8_t* buffer, int size) {
    InputFile& file = *static_cast<InputFile*>(opaque);
    if (file.stop.stop_requested()) return AVERROR_EXIT;
    if (file.openingBudget && *file.openingBudget <= 0) return kOpeningTooLongError;
    const int fd = file.fd.get();
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (file.openingBudget) *file.openingBudget -= got;
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
}

int64_t seekInput(void* opaque, int64_t offset, int whence) {
    return seekFile(static_cast<InputFile*>(opaque)->fd.get(), offset, whence);
}

// FFmpeg's loops that do not read (stream analysis) ask this between steps.
int interrupted(void* opaque) {
    return static_cast<const InputFile*>(opaque)->stop.stop_requested() ? 1 : 0;
}

void freeInputIO(AVIOContext* io) {
    if (!io) return;
    delete static_cast<InputFile*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

} // namespace

const AVInputFormat* movieDemuxerForSignature(const uint8_t* head, std::size_t size) {
    if (size < kMovieSignatureBytes) return nullptr;
    const auto at = [head](std::size_t offset, const char* text) {
        return std::memcmp(head + offset, text, std::strlen(text)) == 0;
    };
    // A file type box is a few dozen bytes; the demuxer reads one whole, so a size of 0 ("to the
    // end of the file") or one of megabytes would have it read a large file into memory.
    if (at(4, "ftyp")) {
        const uint32_t boxBytes = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                                  (uint32_t{head[2]} << 8) | uint32_t{head[3]};
        return boxBytes >= 16 && boxBytes <= 4096 ? av_find_input_format("mov") : nullptr;
    }
    for (const char* box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (at(4, box)) return av_find_input_format("mov");
    if (at(0, "\x1A\x45\xDF\xA3")) return av_find_input_format("matroska");
    // An AVI starts with its header list: the demuxer would otherwise walk whatever follows in
    // steps of eight bytes, looking for one.
    if (at(0, "RIFF") && at(8, "AVI ") && at(12, "LIST") && at(20, "hdrl")) return av_find_input_format("avi");
    return nullptr;
}

int64_t seekFile(int fd, int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

void InputFormatDeleter::operator()(AVFormatContext* context) const {
    AVIOContext* ours = (context->flags & AVFMT_FLAG_CUSTOM_IO) ? context->pb : nullptr;
    avformat_close_input(&context);
    freeInputIO(ours);
}

int openInputFile(InputFormatPtr& format, const std::filesystem::path& path) {
    format.reset();
    // Without blocking: opening a pipe would otherwise wait for a writer before the check below
    // could refuse it. Reads from a regular file ignore the flag.
    auto file = std::make_unique<InputFile>();
    file->fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file->fd) return AVERROR(errno);
    struct stat info {};
    if (::fstat(file->fd.get(), &info) != 0) return AVERROR(errno);
    if (!S_ISREG(info.st_mode)) return kNotRegularFileError;
    file->stop = CurrentTask::token();
    if (file->stop.stop_requested()) return AVERROR_EXIT;
    uint8_t head[kMovieSignatureBytes] = {};
    const ssize_t got = ::pread(file->fd.get(), head, sizeof head, 0);
    if (got < 0) return AVERROR(errno);
    const AVInputFormat* demuxer = movieDemuxerForSignature(head, static_cast<std::size_t>(got));
    if (!demuxer) return kNotAMovieError;

    auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBufferBytes));
    if (!buffer) return AVERROR(ENOMEM);
    AVIOContext* io = avio_alloc_context(buffer, kInputBufferBytes, 0, file.get(), &readInput, nullptr, &seekInput);
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    InputFile* opened = file.release(); // io owns it now
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        freeInputIO(io);
        return AVERROR(ENOMEM);
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = AVIOInterruptCB{&interrupted, opened};
    // The path names the input (for messages); FFmpeg does not open it.
    const int status = avformat_open_input(&context, path.c_str(), demuxer, nullptr);
    if (status < 0) {
        // A failed open frees the context but leaves our I/O context to us.
        freeInputIO(io);
        return status;
    }
    format.reset(context);
    return 0;
}

void liftOpeningBound(AVFormatContext* context) {
    if (context && (context->flags & AVFMT_FLAG_CUSTOM_IO) && context->pb && context->pb->opaque)
        static_cast<InputFile*>(context->pb->opaque)->openingBudget.reset();
}

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

int conversionThreadCount() {
    const unsigned cores = usableProcessorCount();
    return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

AVSampleFormat packedSampleFormat(AudioFormat::SampleType type) {
    switch (type) {
    case AudioFormat::SampleType::int16:
        return AV_SAMPLE_FMT_S16;
    case AudioFormat::SampleType::int32:
        return AV_SAMPLE_FMT_S32;
    case AudioFormat::SampleType::float32:
        return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

int makeResampler(SwrPtr& resampler, const AudioFormat& source, int outChannels, AVSampleFormat outFormat,
                  int outRate) {
    resampler.reset();
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, source.channels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* raw = nullptr;
    int status = swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &inLayout,
                                     packedSampleFormat(source.sampleType), source.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    SwrPtr context(raw);
    if (status < 0) return status;
    if (!context) return AVERROR(ENOMEM);
    if (source.channels == 1) {
        const std::vector<double> everyChannelFull(static_cast<std::size_t>(outChannels), 1.0); // [out][in]
        status = swr_set_matrix(context.get(), everyChannelFull.data(), 1);
        if (status < 0) return status;
    }
    status = swr_init(context.get());
    if (status < 0) return status;
    resampler = std::move(context);
    return 0;
}

} // namespace movlark::ffmpeg
