#include "Encoding/MediaWriter.hpp"

#include "Platform/FFmpeg.hpp"
#include "Foundation/UniqueFd.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace movlark {
namespace {

using namespace ffmpeg;

constexpr int kVideoTimescale = 600;
constexpr int kAudioSampleRate = 44100;
constexpr int kAudioChannels = 2;
constexpr int64_t kAudioBitRate = 128000;
// A gap between audio buffers shorter than this is jitter, not silence.
constexpr int64_t kAudioGapToleranceSamples = kAudioSampleRate * 2 / 1000;

int evenUp(int value) {
    return value + (value & 1);
}

// The MP4 file under the muxer: a descriptor of our own under a libavformat I/O context. The
// file is created exclusively and never through a link (callers give a fresh part file), and a
// failed write, flush to disk or close reaches the writer's status instead of passing unseen.
class FileOutput {
public:
    explicit FileOutput(const std::filesystem::path& file) {
        file_.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file_)
            throw MediaWriterCreationError("Could not create " + file.filename().string() + ": " +
                                           errorText(AVERROR(errno)));
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (buffer) context_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &writePacket, &seek);
        if (!context_) {
            av_free(buffer);
            throw MediaWriterCreationError("Could not create an MP4 writer: out of memory");
        }
    }
    ~FileOutput() {
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    AVIOContext* context() const { return context_; }

    // Writes out what the I/O context holds, flushes the file to disk and closes it: 0, or the
    // first failure as a negative AVERROR (the descriptor is closed either way).
    int close() {
        avio_flush(context_);
        int status = context_->error;
        if (status >= 0 && ::fsync(file_.get()) != 0) status = AVERROR(errno);
        if (file_.reset() != 0 && status >= 0) status = AVERROR(errno);
        return status;
    }
    // Closes the file without writing out anything more.
    void abandon() { file_.reset(); }

private:
    static constexpr int kBufferSize = 1 << 16;

    static int writePacket(void* opaque, uint8_t* data, int size) {
        const int file = static_cast<FileOutput*>(opaque)->file_.get();
        int done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(file, data + done, static_cast<std::size_t>(size - done));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return AVERROR(errno);
            }
            done += static_cast<int>(wrote);
        }
        return size;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        return seekFile(static_cast<FileOutput*>(opaque)->file_.get(), offset, whence);
    }

    UniqueFd file_;
    AVIOContext* context_ = nullptr;
};

class FFmpegMediaWriter;

class FFmpegVideoInput final : public VideoWriterInput {
public:
    explicit FFmpegVideoInput(FFmpegMediaWriter& writer) : writer_(writer) {}
    // The FFmpeg writer encodes synchronously inside append: it is always ready.
    bool isReadyForMoreMediaData() const override { return true; }
    void markAsFinished() override;
    bool append(const Image& image, MediaTime presentationTime) override;

private:
    FFmpegMediaWriter& writer_;
};

class FFmpegAudioInput final : public AudioWriterInput {
public:
    FFmpegAudioInput(FFmpegMediaWriter& writer, std::size_t index) : writer_(writer), index_(index) {}
    bool isReadyForMoreMediaData() const override { return true; }
    void markAsFinished() override;
    bool append(const AudioSampleBuffer& buffer) override;

private:
    FFmpegMediaWriter& writer_;
    std::size_t index_;
};

// One AAC track: PCM in any layout → libswresample → a frame FIFO → 1024-sample AAC frames.
struct AudioTrackState {
    std::unique_ptr<FFmpegAudioInput> input;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    SwrPtr resampler;
    AudioFormat resamplerFormat;
    AudioFifoPtr fifo;
    FramePtr frame;
    int64_t samplesQueued = 0; // output samples put into the FIFO so far (silence included)
    int64_t nextPts = 0;       // output samples handed to the encoder so far
    bool finished = false;
};

class FFmpegMediaWriter final : public MediaWriter {
public:
    FFmpegMediaWriter(const std::filesystem::path& file, const VideoWriterSettings& settings)
        : settings_(settings), videoInput_(*this) {
        initialize();
        if (settings.width <= 0 || settings.height <= 0)
            throw MediaWriterCreationError("Invalid video size " + std::to_string(settings.width) + "x" +
                                           std::to_string(settings.height));
        codedWidth_ = evenUp(settings.width);
        codedHeight_ = evenUp(settings.height);
        AVFormatContext* raw = nullptr;
        int status = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr);
        if (status < 0 || !raw)
            throw MediaWriterCreationError("Could not create an MP4 writer: " + errorText(status));
        format_.reset(raw);
        videoCodecDescriptor_ = avcodec_find_encoder_by_name("libx264");
        if (!videoCodecDescriptor_)
            throw MediaWriterCreationError("Could not create an MP4 writer: no libx264 encoder");
        audioCodecDescriptor_ = avcodec_find_encoder_by_name("aac");
        output_ = std::make_unique<FileOutput>(file);
        format_->pb = output_->context();
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        packet_.reset(av_packet_alloc());
        if (!packet_) throw MediaWriterCreationError("Could not create an MP4 writer: out of memory");
    }

    VideoWriterInput& videoInput() override { return videoInput_; }

    bool canAddAudioInput() const override {
        return status_ == Status::unknown && audioCodecDescriptor_ != nullptr && audio_.size() < 8;
    }

    AudioWriterInput& addAudioInput() override {
        auto track = std::make_unique<AudioTrackState>();
        track->input = std::make_unique<FFmpegAudioInput>(*this, audio_.size());
        audio_.push_back(std::move(track));
        return *audio_.back()->input;
    }

    bool startWriting() override {
        if (status_ != Status::unknown) return false;
        if (!openVideo()) return false;
        for (auto& track : audio_)
            if (!openAudio(*track)) return false;
        const int status = avformat_write_header(format_.get(), nullptr);
        if (status < 0) return fail("libavformat", status, "Could not write the MP4 header");
        status_ = Status::writing;
        return true;
    }

    // Frames carry their own times from zero; the time line needs no offset.
    void startSession(MediaTime) override {}

    void endSession(MediaTime time) override {
        const MediaTime end = time.convertScale(kVideoTimescale);
        if (lastVideoPts_ && end.isValid())
            frameDurations_[*lastVideoPts_] = std::max<int64_t>(0, end.value() - *lastVideoPts_);
        if (status_ == Status::writing) writeReadyVideoPackets();
    }

    void finishWriting() override {
        if (status_ != Status::writing) {
            if (status_ != Status::failed) fail("libavformat", AVERROR(EINVAL), "The writer was not writing");
            return;
        }
        if (!videoFinished_) finishVideo();
        for (auto& track : audio_)
            if (!track->finished) finishAudio(*track);
        if (status_ != Status::writing) return;
        // A last frame whose end was never given lasts no time.
        if (lastVideoPts_ && !frameDurations_.count(*lastVideoPts_)) frameDurations_[*lastVideoPts_] = 0;
        if (!writeReadyVideoPackets()) return;
        int status = av_write_trailer(format_.get());
        if (status < 0) {
            fail("libavformat", status, "Could not complete the MP4 file");
            return;
        }
        status = output_->close();
        if (status < 0) {
            fail("libavformat", status, "Could not close the MP4 file");
            return;
        }
        status_ = Status::completed;
    }

    void cancelWriting() override {
        if (status_ == Status::completed) return;
        output_->abandon();
        status_ = Status::cancelled;
    }

    Status status() const override { return status_; }
    std::optional<Error> error() const override { return error_; }

    // ---- video ----

    bool appendVideo(const Image& image, MediaTime presentationTime) {
        if (status_ != Status::writing || videoFinished_) return false;
        if (!image || image.width() < 1 || image.height() < 1) return false;
        const MediaTime pts = presentationTime.convertScale(kVideoTimescale);
        if (!pts.isValid() || (lastVideoPts_ && pts.value() <= *lastVideoPts_)) return false;
        if (!drawIntoFrame(image)) return false;
        yuvFrame_->pts = pts.value();
        if (lastVideoPts_) frameDurations_[*lastVideoPts_] = pts.value() - *lastVideoPts_;
        lastVideoPts_ = pts.value();
        const int status = avcodec_send_frame(videoCodec_.get(), yuvFrame_.get());
        if (status < 0) return fail("libavcodec", status, "Could not encode a video frame");
        return receiveVideoPackets() && writeReadyVideoPackets();
    }

    void finishVideo() {
        if (videoFinished_) return;
        videoFinished_ = true;
        if (status_ != Status::writing) return;
        const int status = avcodec_send_frame(videoCodec_.get(), nullptr);
        if (status < 0) {
            fail("libavcodec", status, "Could not flush the video encoder");
            return;
        }
        if (receiveVideoPackets()) writeReadyVideoPackets();
    }

    // ---- audio ----

    bool appendAudio(std::size_t index, const AudioSampleBuffer& buffer) {
        AudioTrackState& track = *audio_.at(index);
        if (status_ != Status::writing || track.finished) return false;
        const MediaTime pts = buffer.presentationTime();
        if (!pts.isValid() || pts < MediaTime::zero() || !buffer.format().isValid()) return false;
        if (buffer.frameCount() == 0) return true;

        const auto position = static_cast<int64_t>(std::llround(pts.seconds() * kAudioSampleRate));
        const int64_t pending = track.resampler ? swr_get_delay(track.resampler.get(), kAudioSampleRate) : 0;
        const bool gap = position - (track.samplesQueued + pending) > kAudioGapToleranceSamples;
        if ((gap || buffer.format() != track.resamplerFormat) && track.resampler) {
            if (!drainResampler(track)) return false;
        }
        if (gap && position > track.samplesQueued && !queueSilence(track, position - track.samplesQueued))
            return false;
        if (!track.resampler && !makeResampler(track, buffer.format())) return false;

        const uint8_t* input = buffer.bytes().data();
        if (!convertIntoFifo(track, &input, static_cast<int>(buffer.frameCount()))) return false;
        return encodeQueuedAudio(track, false);
    }

    void finishAudio(std::size_t index) { finishAudio(*audio_.at(index)); }

private:
    bool fail(const char* domain, int code, const std::string& what) {
        if (status_ != Status::failed) {
            status_ = Status::failed;
            error_ = Error{domain, code, what + ": " + errorText(code)};
        }
        return false;
    }

    bool openVideo() {
        videoStream_ = avformat_new_stream(format_.get(), nullptr);
        videoCodec_.reset(avcodec_alloc_context3(videoCodecDescriptor_));
        yuvFrame_.reset(av_frame_alloc());
        if (!videoStream_ || !videoCodec_ || !yuvFrame_)
            return fail("libavcodec", AVERROR(ENOMEM), "Could not set up H.264");
        AVCodecContext* codec = videoCodec_.get();
        codec->width = codedWidth_;
        codec->height = codedHeight_;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, kVideoTimescale};
        codec->framerate = AVRational{std::max(1, settings_.frameRateHint), 1};
        codec->sample_aspect_ratio = AVRational{1, 1};
        codec->colorspace = AVCOL_SPC_SMPTE170M;
        codec->color_primaries = AVCOL_PRI_SMPTE170M;
        codec->color_trc = AVCOL_TRC_SMPTE170M;
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->thread_count = 0; // x264 picks its own frame threads
        // Pictures in showing order: the sample table then gives each picture its own length. With
        // B-frames it gives each the gap to the next picture in decoding order, and readers that
        // take lengths from it (FFmpeg, GStreamer) cut a still picture held for seconds beside
        // 1/30 s frames down to a tick, and the picture that should end the movie with it.
        codec->max_b_frames = 0;
        if (settings_.averageBitRate > 0)
            codec->bit_rate = settings_.averageBitRate;
        else
            av_opt_set(codec->priv_data, "crf", "18", 0);
        av_opt_set(codec->priv_data, "profile", "high", 0);
        // With x264's processor-specific kernels (AVX-512 here) the same pictures gave other bytes
        // from one encode to the next, depending on what the heap held before the encoder took
        // it: some kernel reads memory the encoder never wrote (the macroblock tree's, as far as
        // the setting that mends it tells). The portable kernels make the file a function of the
        // pictures alone, on every processor, at no measurable cost.
        av_opt_set(codec->priv_data, "x264-params", "cpu-independent=1", 0);
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int status = avcodec_open2(codec, videoCodecDescriptor_, nullptr);
        if (status < 0) return fail("libavcodec", status, "Could not open the H.264 encoder");
        status = avcodec_parameters_from_context(videoStream_->codecpar, codec);
        if (status < 0) return fail("libavcodec", status, "Could not describe the H.264 stream");
        videoStream_->time_base = codec->time_base;

        yuvFrame_->format = codec->pix_fmt;
        yuvFrame_->width = codedWidth_;
        yuvFrame_->height = codedHeight_;
        status = av_frame_get_buffer(yuvFrame_.get(), 0);
        if (status < 0) return fail("libavcodec", status, "Could not allocate a video frame");
        return true;
    }

    bool openAudio(AudioTrackState& track) {
        track.stream = avformat_new_stream(format_.get(), nullptr);
        track.codec.reset(avcodec_alloc_context3(audioCodecDescriptor_));
        track.frame.reset(av_frame_alloc());
        if (!track.stream || !track.codec || !track.frame)
            return fail("libavcodec", AVERROR(ENOMEM), "Could not set up AAC");
        AVCodecContext* codec = track.codec.get();
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = kAudioSampleRate;
        av_channel_layout_default(&codec->ch_layout, kAudioChannels);
        codec->bit_rate = kAudioBitRate;
        codec->time_base = AVRational{1, kAudioSampleRate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int status = avcodec_open2(codec, audioCodecDescriptor_, nullptr);
        if (status < 0) return fail("libavcodec", status, "Could not open the AAC encoder");
        status = avcodec_parameters_from_context(track.stream->codecpar, codec);
        if (status < 0) return fail("libavcodec", status, "Could not describe the AAC stream");
        track.stream->time_base = codec->time_base;
        track.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, codec->frame_size * 4));
        if (!track.fifo) return fail("libavutil", AVERROR(ENOMEM), "Could not allocate the audio FIFO");
        return true;
    }

    // The picture over black at its own size (content) inside the even coded size; an image of
    // another size is stretched to the content size.
    bool drawIntoFrame(const Image& image) {
        int status = av_frame_make_writable(yuvFrame_.get());
        if (status < 0) return fail("libavcodec", status, "Could not reuse the video frame");
        SwsContext* scaler = converterFor(image.width(), image.height());
        if (!scaler) return fail("libswscale", AVERROR(EINVAL), "Could not set up picture conversion");
        const AVFrame* source = stageSource(image);
        if (!source) return false;
        if (codedWidth_ != settings_.width || codedHeight_ != settings_.height) paintPaddingBlack();
        // The content rectangle of the coded frame, sharing its buffers: the converter writes
        // straight into them.
        FramePtr content(av_frame_alloc());
        status = content ? av_frame_ref(content.get(), yuvFrame_.get()) : AVERROR(ENOMEM);
        if (status < 0) return fail("libavutil", status, "Could not convert a picture");
        content->width = settings_.width;
        content->height = settings_.height;
        status = sws_scale_frame(scaler, content.get(), source);
        if (status < 0) return fail("libswscale", status, "Could not convert a picture");
        return true;
    }

    // The converter from pictures of this size to the content size. It splits each picture into
    // bands converted on threads of its own: done on the one thread that feeds the encoder, the
    // conversion would hold back every frame behind it.
    SwsContext* converterFor(int width, int height) {
        if (scaler_ && scalerWidth_ == width && scalerHeight_ == height) return scaler_.get();
        scaler_.reset(sws_alloc_context());
        SwsContext* scaler = scaler_.get();
        if (!scaler) return nullptr;
        const bool set = av_opt_set_int(scaler, "srcw", width, 0) >= 0 &&
                         av_opt_set_int(scaler, "srch", height, 0) >= 0 &&
                         av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGR0, 0) >= 0 &&
                         av_opt_set_int(scaler, "dstw", settings_.width, 0) >= 0 &&
                         av_opt_set_int(scaler, "dsth", settings_.height, 0) >= 0 &&
                         av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                         av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                         av_opt_set_int(scaler, "threads", conversionThreadCount(), 0) >= 0;
        if (!set || sws_init_context(scaler, nullptr, nullptr) < 0) {
            scaler_.reset();
            return nullptr;
        }
        scalerWidth_ = width;
        scalerHeight_ = height;
        return scaler;
    }

    // The picture copied into an aligned, padded frame: swscale reads whole SIMD blocks, past the
    // end of a row, and so past the end of a tightly packed picture's last row.
    const AVFrame* stageSource(const Image& image) {
        if (!sourceFrame_ || sourceFrame_->width != image.width() || sourceFrame_->height != image.height()) {
            sourceFrame_.reset(av_frame_alloc());
            if (!sourceFrame_) {
                fail("libavutil", AVERROR(ENOMEM), "Could not allocate a video frame");
                return nullptr;
            }
            sourceFrame_->format = AV_PIX_FMT_BGR0;
            sourceFrame_->width = image.width();
            sourceFrame_->height = image.height();
            const int status = av_frame_get_buffer(sourceFrame_.get(), 64);
            if (status < 0) {
                sourceFrame_.reset();
                fail("libavutil", status, "Could not allocate a video frame");
                return nullptr;
            }
            // The padding is read too; what is read must be defined.
            std::fill_n(sourceFrame_->buf[0]->data, sourceFrame_->buf[0]->size, uint8_t{0});
        }
        av_image_copy_plane(sourceFrame_->data[0], sourceFrame_->linesize[0], image.bytes(),
                            image.bytesPerRow(), image.width() * 4, image.height());
        return sourceFrame_.get();
    }

    void paintPaddingBlack() {
        AVFrame* frame = yuvFrame_.get();
        const int chromaWidth = codedWidth_ / 2, chromaHeight = codedHeight_ / 2;
        for (int y = 0; y < codedHeight_; ++y) {
            uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            if (y >= settings_.height)
                std::fill(row, row + codedWidth_, 16);
            else if (settings_.width < codedWidth_)
                row[codedWidth_ - 1] = 16;
        }
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < chromaHeight; ++y) {
                uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
                std::fill(row, row + chromaWidth, 128);
            }
    }

    bool receiveVideoPackets() {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet) return fail("libavcodec", AVERROR(ENOMEM), "Could not allocate a packet");
            const int status = avcodec_receive_packet(videoCodec_.get(), packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return fail("libavcodec", status, "Could not encode a video frame");
            pendingVideo_.push_back(std::move(packet));
        }
    }

    // Writes the encoded packets, in decode order, up to the first whose duration is not known
    // yet (that of the newest frame, until the next frame or the session end gives it).
    bool writeReadyVideoPackets() {
        while (!pendingVideo_.empty() && status_ == Status::writing) {
            AVPacket* packet = pendingVideo_.front().get();
            const auto duration = frameDurations_.find(packet->pts);
            if (duration == frameDurations_.end()) break;
            packet->duration = duration->second;
            frameDurations_.erase(duration);
            // A picture that starts where the movie ends (the closing frame that marks the end of
            // the one before it) is shown for no time: in the file it would be a sample outside
            // the track's timing, which readers show past the end. Only the last picture can last
            // no time, and without B-frames no other picture refers to it.
            if (packet->duration == 0 && videoPacketsWritten_ > 0) {
                pendingVideo_.pop_front();
                continue;
            }
            packet->stream_index = videoStream_->index;
            av_packet_rescale_ts(packet, videoCodec_->time_base, videoStream_->time_base);
            const int status = av_interleaved_write_frame(format_.get(), packet);
            pendingVideo_.pop_front();
            if (status < 0) return fail("libavformat", status, "Could not write a video packet");
            ++videoPacketsWritten_;
        }
        return status_ == Status::writing;
    }

    bool makeResampler(AudioTrackState& track, const AudioFormat& format) {
        const int status = ffmpeg::makeResampler(track.resampler, format, kAudioChannels, AV_SAMPLE_FMT_FLTP,
                                                 kAudioSampleRate);
        if (status < 0) return fail("libswresample", status, "Could not set up audio conversion");
        track.resamplerFormat = format;
        return true;
    }

    // Converts `count` input frames (or, with count 0 and no input, what the resampler still
    // holds) and appends the result to the FIFO.
    bool convertIntoFifo(AudioTrackState& track, const uint8_t** input, int count) {
        const int capacity = swr_get_out_samples(track.resampler.get(), count);
        if (capacity < 0) return fail("libswresample", capacity, "Could not convert audio");
        if (capacity == 0) return true;
        std::vector<float> left(static_cast<std::size_t>(capacity)),
            right(static_cast<std::size_t>(capacity));
        uint8_t* output[2] = {reinterpret_cast<uint8_t*>(left.data()),
                              reinterpret_cast<uint8_t*>(right.data())};
        const int converted = swr_convert(track.resampler.get(), output, capacity, input, count);
        if (converted < 0) return fail("libswresample", converted, "Could not convert audio");
        if (converted == 0) return true;
        const int written =
            av_audio_fifo_write(track.fifo.get(), reinterpret_cast<void**>(output), converted);
        if (written < converted)
            return fail("libavutil", written < 0 ? written : AVERROR(ENOMEM), "Could not queue audio");
        track.samplesQueued += converted;
        return true;
    }

    bool drainResampler(AudioTrackState& track) {
        const bool ok = convertIntoFifo(track, nullptr, 0);
        track.resampler.reset();
        return ok;
    }

    bool queueSilence(AudioTrackState& track, int64_t samples) {
        std::vector<float> zeros(4096, 0.0f);
        while (samples > 0) {
            const int chunk =
                static_cast<int>(std::min<int64_t>(samples, static_cast<int64_t>(zeros.size())));
            void* planes[2] = {zeros.data(), zeros.data()};
            const int written = av_audio_fifo_write(track.fifo.get(), planes, chunk);
            if (written < chunk)
                return fail("libavutil", written < 0 ? written : AVERROR(ENOMEM), "Could not queue audio");
            track.samplesQueued += chunk;
            samples -= chunk;
            if (!encodeQueuedAudio(track, false)) return false;
        }
        return true;
    }

    // Encodes whole frames from the FIFO; with `final`, the short remainder too.
    bool encodeQueuedAudio(AudioTrackState& track, bool final) {
        const int frameSize = track.codec->frame_size;
        while (av_audio_fifo_size(track.fifo.get()) >= frameSize ||
               (final && av_audio_fifo_size(track.fifo.get()) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(track.fifo.get()));
            AVFrame* frame = track.frame.get();
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = track.codec->sample_fmt;
            frame->sample_rate = kAudioSampleRate;
            int status = av_channel_layout_copy(&frame->ch_layout, &track.codec->ch_layout);
            if (status >= 0) status = av_frame_get_buffer(frame, 0);
            if (status < 0) return fail("libavutil", status, "Could not allocate an audio frame");
            if (av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void**>(frame->data), count) < count)
                return fail("libavutil", AVERROR(EIO), "Could not read queued audio");
            frame->pts = track.nextPts;
            track.nextPts += count;
            status = avcodec_send_frame(track.codec.get(), frame);
            if (status < 0) return fail("libavcodec", status, "Could not encode audio");
            if (!writeAudioPackets(track)) return false;
        }
        return true;
    }

    bool writeAudioPackets(AudioTrackState& track) {
        for (;;) {
            const int status = avcodec_receive_packet(track.codec.get(), packet_.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return fail("libavcodec", status, "Could not encode audio");
            packet_->stream_index = track.stream->index;
            av_packet_rescale_ts(packet_.get(), track.codec->time_base, track.stream->time_base);
            const int written = av_interleaved_write_frame(format_.get(), packet_.get());
            if (written < 0) return fail("libavformat", written, "Could not write an audio packet");
        }
    }

    void finishAudio(AudioTrackState& track) {
        if (track.finished) return;
        track.finished = true;
        if (status_ != Status::writing) return;
        if (track.resampler && !drainResampler(track)) return;
        if (!encodeQueuedAudio(track, true)) return;
        const int status = avcodec_send_frame(track.codec.get(), nullptr);
        if (status < 0) {
            fail("libavcodec", status, "Could not flush the AAC encoder");
            return;
        }
        writeAudioPackets(track);
    }

    VideoWriterSettings settings_;
    int codedWidth_ = 0;
    int codedHeight_ = 0;
    std::unique_ptr<FileOutput> output_; // outlives format_, which points at its I/O context
    OutputFormatPtr format_;
    const AVCodec* videoCodecDescriptor_ = nullptr;
    const AVCodec* audioCodecDescriptor_ = nullptr;
    PacketPtr packet_;

    FFmpegVideoInput videoInput_;
    AVStream* videoStream_ = nullptr;
    CodecContextPtr videoCodec_;
    FramePtr yuvFrame_;
    FramePtr sourceFrame_; // the picture being drawn, aligned and padded for swscale
    SwsPtr scaler_;
    int scalerWidth_ = 0; // the source size scaler_ converts from
    int scalerHeight_ = 0;
    std::deque<PacketPtr> pendingVideo_;
    std::map<int64_t, int64_t> frameDurations_; // by presentation time, in 1/600 s
    std::optional<int64_t> lastVideoPts_;
    int64_t videoPacketsWritten_ = 0;
    bool videoFinished_ = false;

    std::vector<std::unique_ptr<AudioTrackState>> audio_;

    Status status_ = Status::unknown;
    std::optional<Error> error_;
};

void FFmpegVideoInput::markAsFinished() {
    writer_.finishVideo();
}
bool FFmpegVideoInput::append(const Image& image, MediaTime presentationTime) {
    return writer_.appendVideo(image, presentationTime);
}
void FFmpegAudioInput::markAsFinished() {
    writer_.finishAudio(index_);
}
bool FFmpegAudioInput::append(const AudioSampleBuffer& buffer) {
    return writer_.appendAudio(index_, buffer);
}

} // namespace

std::unique_ptr<MediaWriter> makeFFmpegMediaWriter(const std::filesystem::path& file,
                                                   const VideoWriterSettings& settings) {
    return std::make_unique<FFmpegMediaWriter>(file, settings);
}

} // namespace movlark
