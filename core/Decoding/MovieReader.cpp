/*
 * Demuxes a movie through FFmpeg and hands out its pictures as BGRA images, and on request its
 * audio as float PCM, one sample per call. Opening probes the streams, picks the tracks and starts
 * their decoders; each read then feeds one packet to its decoder, and what comes out joins a
 * single queue in decoding order. Pictures enter that queue as futures while worker threads
 * convert them, so the caller waits only for the sample at the front. Demuxer, packet and frame
 * are shared by the reading steps without a lock, which is why one thread must drive a reader;
 * only the conversion queue is locked.
 */
#include "Decoding/MovieReader.hpp"

#include "Decoding/VideoDecoderError.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/FFmpeg.hpp"
#include "Types/PixelBufferPool.hpp"

extern "C" {
#include <libavutil/display.h>
}

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace movlark {

using namespace ffmpeg;

namespace {

// Decoded pictures to BGRA through swscale. One per thread: swscale contexts are not shared.
// swscale writes whole SIMD blocks, past the end of a row whose width is not a multiple of its
// block (and so past the end of a tightly packed picture's last row): it scales into an aligned,
// padded frame of its own, whose rows are then copied into the picture.
class PictureConverter {
public:
    // Returns a null image instead of throwing when the size is empty or swscale or the scratch
    // frame fails, so one bad picture does not end the reading. Source and target have the same
    // size; only the pixel format and colour range change.
    Image convert(const AVFrame* frame) {
        const int width = frame->width, height = frame->height;
        if (width < 1 || height < 1) return {};
        // sws_getCachedContext returns the old context when the parameters still match and frees
        // it otherwise. Ownership is therefore released before the call and taken back from the
        // result; keeping it in scaler_ meanwhile would free it twice.
        SwsContext* context =
            sws_getCachedContext(scaler_.release(), width, height, static_cast<AVPixelFormat>(frame->format),
                                 width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        scaler_.reset(context);
        if (!context) return {};
        // Only a frame that states a colour space or full range needs its own matrix; the rest
        // keep swscale's defaults. The output is set to full range (1), with brightness 0 and
        // contrast and saturation at 1.0, which is 1 << 16 in 16.16 fixed point.
        if (frame->colorspace != AVCOL_SPC_UNSPECIFIED || frame->color_range == AVCOL_RANGE_JPEG) {
            const int* coefficients = sws_getCoefficients(
                frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace);
            const int sourceFullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
            sws_setColorspaceDetails(context, coefficients, sourceFullRange,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        AVFrame* scaled = scratch(width, height);
        if (!scaled) return {};
        // sws_scale returns the number of rows written, so anything but the full height is a
        // failed or partial picture.
        if (sws_scale(context, frame->data, frame->linesize, 0, height, scaled->data, scaled->linesize) !=
            height)
            return {};
        // Rows of the result are packed: a width of 101 gives 404 bytes. The scratch row may be
        // longer because of its alignment, so the plane is copied with both strides and only the
        // 404 visible bytes per row.
        const int stride = width * 4;
        std::vector<uint8_t> pixels =
            PixelBufferPool::takeZeroed(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
        av_image_copy_plane(pixels.data(), stride, scaled->data[0], scaled->linesize[0], stride, height);
        return Image::adopt(width, height, stride, std::move(pixels));
    }

private:
    // The BGRA frame swscale writes into, kept while pictures keep their size.
    AVFrame* scratch(int width, int height) {
        // The buffer can be reused at once for the next picture, because convert() copies the
        // pixels out before it returns.
        if (scratch_ && scratch_->width == width && scratch_->height == height) return scratch_.get();
        scratch_.reset(av_frame_alloc());
        if (!scratch_) return nullptr;
        scratch_->format = AV_PIX_FMT_BGRA;
        scratch_->width = width;
        scratch_->height = height;
        if (av_frame_get_buffer(scratch_.get(), 64) < 0) {
            // Dropped rather than kept: the frame already carries the requested size, so the next
            // call would otherwise take it for usable although it has no buffer.
            scratch_.reset();
            return nullptr;
        }
        return scratch_.get();
    }

    SwsPtr scaler_;
    FramePtr scratch_;
};

// Converts pictures on a few worker threads while the reader goes on decoding. Most of a
// picture's cost after decoding is its fresh BGRA memory (page faults and zeroing on first
// touch), which spreads over threads where a single converter would serialise it. Results come
// back through futures, so the reader keeps its own order. The destructor stops and joins the
// workers; unfinished conversions are abandoned.
class ConversionPool {
public:
    // The threads start here and use the mutex, the condition and the queue at once, so those must
    // be declared before workers_.
    explicit ConversionPool(int workerCount) {
        for (int i = 0; i < workerCount; ++i)
            workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    }

    // All workers are asked to stop before the first join, so they wind down side by side rather
    // than one after another.
    ~ConversionPool() {
        for (auto& worker : workers_)
            worker.request_stop();
        wake_.notify_all();
        workers_.clear(); // joins
    }

    std::size_t workerCount() const { return workers_.size(); }

    // Takes over the frame reference and returns at once; the future yields the image or rethrows
    // what the conversion threw.
    std::future<Image> submit(FramePtr frame) {
        Task task{std::move(frame), {}};
        // The future has to be fetched before the task is moved into the queue, since a worker may
        // take the task as soon as the lock is released.
        std::future<Image> result = task.result.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result;
    }

private:
    struct Task {
        FramePtr frame;
        std::promise<Image> result;
    };

    // Loop of one worker thread. Its converter lives on the thread's own stack, so the swscale
    // context and scratch frame are reused from task to task without any locking.
    void work(std::stop_token stop) {
        PictureConverter converter;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                // The wait yields the predicate's value, so it is false only when a stop was
                // requested and the queue is empty. The lock is held just for taking the task, and
                // the conversion runs outside it.
                if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task.result.set_value(converter.convert(task.frame.get()));
            } catch (...) {
                // An exception leaving the thread function would end the process; stored in the
                // promise, it surfaces in next() on the reader's thread instead.
                task.result.set_exception(std::current_exception());
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Task> tasks_;
    std::vector<std::jthread> workers_;
};

// A sample on its way out: a picture whose conversion may still be running, or audio.
struct PendingSample {
    std::future<Image> image;
    double seconds = 0;
    std::optional<AudioSampleBuffer> audio;
};

// The stream's display matrix as clockwise quarter turns. The matrix states a counter-clockwise
// rotation in degrees; a turn that is not near a multiple of 90° is not one we can apply
// losslessly and is left as stored.
int displayQuarterTurns(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit integers; shorter side data would be read past its end.
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    // A matrix that cannot be inverted yields NaN, which must not reach the rounding and the
    // integer cast below.
    if (!std::isfinite(counterClockwise)) return 0;
    // The sign flip turns counter-clockwise into clockwise, and fmod with the correction brings it
    // into 0 to 360. A stored 90° becomes -90, then 270, which is 3 quarter turns.
    double clockwise = std::fmod(-counterClockwise, 360.0);
    if (clockwise < 0) clockwise += 360.0;
    const double quarters = std::round(clockwise / 90.0);
    // One degree of tolerance: 45° rounds to 1 quarter, lies 45° away from it and gives 0. 359.5°
    // rounds to 4 quarters, passes, and the modulo makes it 0.
    if (std::fabs(clockwise - quarters * 90.0) > 1.0) return 0;
    return static_cast<int>(quarters) % 4;
}

// A BGRA picture turned by quarter turns clockwise.
Image rotatedClockwise(const Image& image, int quarterTurns) {
    // Expects turns that are not negative, as displayQuarterTurns() gives them. A null image or a
    // full turn comes back as it is, without a pixel copy.
    if (!image || quarterTurns % 4 == 0) return image;
    const int width = image.width(), height = image.height();
    const bool sideways = quarterTurns % 2 == 1;
    const int outWidth = sideways ? height : width;
    const int outHeight = sideways ? width : height;
    const std::size_t stride = static_cast<std::size_t>(outWidth) * 4;
    std::vector<uint8_t> pixels(stride * static_cast<std::size_t>(outHeight));
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = image.row(y);
        for (int x = 0; x < width; ++x) {
            int toX = x, toY = y;
            // Maps each source pixel to its target. For a picture 4 wide and 2 high turned once,
            // the output is 2 wide and 4 high: the top left pixel (0,0) goes to (1,0), the top
            // right, and (3,1) goes to (0,3), the bottom left.
            switch (quarterTurns % 4) {
            case 1: toX = height - 1 - y; toY = x; break;
            case 2: toX = width - 1 - x; toY = height - 1 - y; break;
            case 3: toX = y; toY = width - 1 - x; break;
            default: break;
            }
            std::memcpy(pixels.data() + static_cast<std::size_t>(toY) * stride + static_cast<std::size_t>(toX) * 4,
                        source + static_cast<std::size_t>(x) * 4, 4);
        }
    }
    return Image::adopt(outWidth, outHeight, static_cast<int>(stride), std::move(pixels));
}

} // namespace

// Everything the reader owns, together with the steps that move data from packet to frame to the
// ready queue.
struct MovieReader::State {
    std::filesystem::path url;
    InputFormatPtr format;
    PacketPtr packet;
    // Receives the output of both decoders in turn, so picture() and audio() must take what they
    // need before the next receive.
    FramePtr frame;

    int videoIndex = -1;
    CodecContextPtr videoCodec;

    int audioIndex = -1;
    CodecContextPtr audioCodec;
    SwrPtr resampler;
    // The input the resampler was built for; audio() compares these with each frame and builds a
    // new one when they differ.
    int resamplerFormat = -1;
    int resamplerRate = 0;
    int resamplerChannels = 0;

    int clockwiseQuarterTurns = 0;
    bool appliesTrackTransform = false;

    // Decoded samples waiting for next(), in the order the decoders gave them out; a picture here
    // may still be converting.
    std::deque<PendingSample> ready;
    // Set once the file has no more packets, by readMore() after draining the decoders or by
    // countShownFrames(). From then on next() only empties the queue.
    bool finished = false;
    // Declared last: destroyed (and joined) first, while the frames it works on still exist.
    ConversionPool converters{conversionThreadCount()};

    // A read that failed because the task was cancelled is the cancellation, not a bad file.
    [[noreturn]] void readFailed(int code) const {
        // FFmpeg reports an interrupted read as AVERROR_EXIT. checkCancelled() throws when the
        // task is cancelled; if it returns, the code is reported as an ordinary read failure.
        if (code == AVERROR_EXIT) CurrentTask::checkCancelled();
        throw VideoDecoderError::readFailed(url, errorText(code));
    }

    // Failure depends on the track: without a working video decoder the reader is useless and this
    // throws, while an audio track that cannot be decoded gives null and the movie is read without
    // sound.
    CodecContextPtr openDecoder(const AVStream* stream, bool video) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            if (!video) return nullptr;
            throw VideoDecoderError::readFailed(url, std::string("no decoder for ") +
                                                         avcodec_get_name(stream->codecpar->codec_id));
        }
        CodecContextPtr context(avcodec_alloc_context3(codec));
        if (!context) readFailed(AVERROR(ENOMEM));
        int status = avcodec_parameters_to_context(context.get(), stream->codecpar);
        if (status >= 0) {
            // Zero lets FFmpeg choose the number of decoding threads; like the time base, it has
            // to be set before avcodec_open2().
            context->thread_count = 0;
            context->pkt_timebase = stream->time_base;
            status = avcodec_open2(context.get(), codec, nullptr);
        }
        if (status < 0) {
            if (!video) return nullptr;
            readFailed(status);
        }
        return context;
    }

    // Sends one packet and collects every frame the decoder can give for it, which may be none or
    // several. A null packet marks the end of the stream and makes the decoder release the frames
    // it still holds back.
    void decode(AVCodecContext* codec, const AVPacket* packet, bool video) {
        int status = avcodec_send_packet(codec, packet);
        // A damaged packet is skipped like a sample without a picture; the decoder goes on.
        if (status < 0 && status != AVERROR_INVALIDDATA && status != AVERROR_EOF) readFailed(status);
        // Receiving goes on until the decoder asks for more input (EAGAIN) or is drained (EOF).
        // Because it is emptied here each time, the next send is not turned away for pending
        // output.
        for (;;) {
            status = avcodec_receive_frame(codec, frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status == AVERROR_INVALIDDATA) continue;
            if (status < 0) readFailed(status);
            if (video)
                ready.push_back(picture());
            else if (auto buffer = audio())
                ready.push_back(PendingSample{{}, 0, std::move(*buffer)});
            // Drops only this reference; a picture handed to the converters has its own clone and
            // stays valid.
            av_frame_unref(frame.get());
        }
    }

    PendingSample picture() {
        const AVStream* stream = format->streams[videoIndex];
        // The best-effort timestamp counts in units of the stream's time base: 180000 at 1/90000
        // is 2.0 seconds. A frame without one gets NaN, which callers must test for before
        // calculating with it.
        const int64_t timestamp = frame->best_effort_timestamp;
        const double seconds = timestamp == AV_NOPTS_VALUE
                                   ? std::numeric_limits<double>::quiet_NaN()
                                   : static_cast<double>(timestamp) * av_q2d(stream->time_base);
        // A clone shares the pixel data by reference count, so nothing is copied, and the decoder
        // cannot reuse the buffer while a worker still reads it.
        FramePtr reference(av_frame_clone(frame.get()));
        if (!reference) readFailed(AVERROR(ENOMEM));
        return PendingSample{converters.submit(std::move(reference)), seconds, std::nullopt};
    }

    // The frame as interleaved 32-bit float PCM at its own rate and channel count.
    std::optional<AudioSampleBuffer> audio() {
        const AVStream* stream = format->streams[audioIndex];
        const int channels = frame->ch_layout.nb_channels;
        if (frame->nb_samples < 1 || channels < 1 || frame->sample_rate < 1) return std::nullopt;
        // The resampler is kept between frames and rebuilt when format, rate or channel count
        // changes in mid-stream. Input and output share rate and layout, so only the sample format
        // is converted.
        if (!resampler || resamplerFormat != frame->format || resamplerRate != frame->sample_rate ||
            resamplerChannels != channels) {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                    &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                // The raw pointer is not yet owned by anything, so it is freed by hand. Emptying
                // the member as well makes the next frame try again from the start.
                swr_free(&raw);
                resampler.reset();
                return std::nullopt;
            }
            resampler.reset(raw);
            resamplerFormat = frame->format;
            resamplerRate = frame->sample_rate;
            resamplerChannels = channels;
        }
        AudioFormat pcm{AudioFormat::SampleType::float32, frame->sample_rate, channels};
        // With equal rates there are at most as many samples out as in: 1024 stereo samples of 4
        // bytes per channel need 8192 bytes.
        std::vector<uint8_t> bytes(static_cast<std::size_t>(frame->nb_samples) *
                                   static_cast<std::size_t>(pcm.bytesPerFrame()));
        uint8_t* output[1] = {bytes.data()};
        const int converted =
            swr_convert(resampler.get(), output, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted <= 0) return std::nullopt;
        // Cut to what was really written, so no zeroed tail is heard as silence.
        bytes.resize(static_cast<std::size_t>(converted) * static_cast<std::size_t>(pcm.bytesPerFrame()));
        const int64_t timestamp = frame->best_effort_timestamp;
        const MediaTime time =
            timestamp == AV_NOPTS_VALUE
                ? MediaTime::invalid()
                : MediaTime::fromSeconds(static_cast<double>(timestamp) * av_q2d(stream->time_base),
                                         frame->sample_rate);
        return AudioSampleBuffer::make(pcm, std::move(bytes), time);
    }

    // Handles one packet, which may add no sample, one or several to the queue; next() therefore
    // calls it in a loop.
    void readMore() {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF) {
            // At the end both decoders are flushed, otherwise the last pictures, held back for
            // reordering, would be lost. The flag is set after that, so a failure while flushing
            // does not count as a finished file.
            decode(videoCodec.get(), nullptr, true);
            if (audioCodec) decode(audioCodec.get(), nullptr, false);
            finished = true;
            return;
        }
        if (status < 0) readFailed(status);
        // Packets of other streams fall through both tests and are only released.
        if (packet->stream_index == videoIndex)
            decode(videoCodec.get(), packet.get(), true);
        else if (audioCodec && packet->stream_index == audioIndex)
            decode(audioCodec.get(), packet.get(), false);
        av_packet_unref(packet.get());
    }
};

// The order matters: the url is stored before the first step that can fail, because errors name
// it, and the streams are probed before any is chosen, because their codec parameters may be
// incomplete until then.
MovieReader::MovieReader(const std::filesystem::path& url, bool includeAudio, bool appliesTrackTransform)
    : state_(std::make_unique<State>()) {
    initialize();
    State& state = *state_;
    state.url = url;
    int status = openInputFile(state.format, url);
    if (status < 0) state.readFailed(status);
    AVFormatContext* raw = state.format.get();
    status = avformat_find_stream_info(raw, nullptr);
    if (status < 0) state.readFailed(status);
    liftOpeningBound(raw);

    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* stream = raw->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // Cover art is also listed as a video stream; skipping attached pictures means a song with
        // a cover ends in noVideoTrack below instead of passing for a movie.
        if (type == AVMEDIA_TYPE_VIDEO && state.videoIndex < 0 &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            state.videoIndex = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_AUDIO && state.audioIndex < 0) state.audioIndex = static_cast<int>(i);
    }
    if (state.videoIndex < 0) throw VideoDecoderError::noVideoTrack(url);
    // Discarding the unused streams lets the demuxer drop their packets instead of handing them
    // over. Audio is discarded too unless it was asked for.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (static_cast<int>(i) != state.videoIndex &&
            !(includeAudio && static_cast<int>(i) == state.audioIndex))
            raw->streams[i]->discard = AVDISCARD_ALL;

    state.clockwiseQuarterTurns = displayQuarterTurns(raw->streams[state.videoIndex]);
    state.appliesTrackTransform = appliesTrackTransform;
    state.videoCodec = state.openDecoder(raw->streams[state.videoIndex], true);
    if (includeAudio && state.audioIndex >= 0)
        state.audioCodec = state.openDecoder(raw->streams[state.audioIndex], false);
    state.packet.reset(av_packet_alloc());
    state.frame.reset(av_frame_alloc());
    if (!state.packet || !state.frame) state.readFailed(AVERROR(ENOMEM));
}

MovieReader::~MovieReader() = default;

// Tests run from cheap to expensive: the file type, then the signature bytes, and only then a
// complete opening.
bool MovieReader::isMovieFile(const std::filesystem::path& url) {
    std::error_code error;
    // The overload with an error code reports a missing or unreachable path as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(url, error)) return false;
    std::array<uint8_t, kMovieSignatureBytes> head{};
    {
        std::ifstream in(url, std::ios::binary);
        // A file shorter than the signature fails here and is no movie.
        if (!in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()))) return false;
    }
    if (!movieDemuxerForSignature(head.data(), head.size())) return false;
    try {
        // The signature alone does not prove a video track, so a reader is opened and dropped;
        // whatever it throws means no.
        MovieReader reader(url);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<MovieReader::Sample> MovieReader::next() {
    State& state = *state_;
    // Read ahead far enough to keep every converter busy.
    const std::size_t lookahead = 2 * state.converters.workerCount() + 1;
    while (state.ready.size() < lookahead && !state.finished)
        state.readMore();
    std::optional<Sample> sample;
    if (state.ready.empty()) return sample;
    // The sample leaves the queue before its future is read, so an exception from the conversion
    // costs this one picture and the next call goes on with the following one.
    PendingSample pending = std::move(state.ready.front());
    state.ready.pop_front();
    if (pending.audio)
        sample.emplace(std::move(*pending.audio));
    else
        sample.emplace(Picture{state.appliesTrackTransform
                                   ? rotatedClockwise(pending.image.get(), state.clockwiseQuarterTurns)
                                   : pending.image.get(),
                               pending.seconds});
    return sample;
}

double MovieReader::nominalFrameRate() const {
    const AVRational rate = state_->format->streams[state_->videoIndex]->avg_frame_rate;
    // An unknown rate is stored as 0/0 or with a zero part, hence the test before dividing;
    // 30000/1001 gives about 29.97.
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

int64_t MovieReader::declaredFrameCount() const {
    const int64_t count = state_->format->streams[state_->videoIndex]->nb_frames;
    return count > 0 ? count : 0;
}

// Counts packets of the video track, taking each as one picture, and leaves out those flagged for
// discarding. It uses up the demuxer and sets the end flag, so next() finds nothing left to read.
int64_t MovieReader::countShownFrames() {
    State& state = *state_;
    int64_t count = 0;
    while (!state.finished) {
        const int status = av_read_frame(state.format.get(), state.packet.get());
        if (status == AVERROR_EOF) {
            state.finished = true;
            break;
        }
        if (status < 0) state.readFailed(status);
        if (state.packet->stream_index == state.videoIndex && !(state.packet->flags & AV_PKT_FLAG_DISCARD))
            ++count;
        av_packet_unref(state.packet.get());
    }
    return count;
}

Size MovieReader::naturalSize() const {
    const AVCodecParameters* parameters = state_->format->streams[state_->videoIndex]->codecpar;
    // Odd quarter turns swap the sides: 1920 by 1080 with one turn is reported as 1080 by 1920,
    // matching what rotatedClockwise() returns.
    if (state_->appliesTrackTransform && state_->clockwiseQuarterTurns % 2 == 1)
        return Size{static_cast<double>(parameters->height), static_cast<double>(parameters->width)};
    return Size{static_cast<double>(parameters->width), static_cast<double>(parameters->height)};
}

double MovieReader::durationSeconds() const {
    const AVFormatContext* format = state_->format.get();
    // The container's duration counts in AV_TIME_BASE units, microseconds, so 2500000 is 2.5
    // seconds. Only when it is missing does the video track's own duration serve, in that stream's
    // time base.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    const AVStream* stream = format->streams[state_->videoIndex];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return 0;
}

double MovieReader::startSeconds() const {
    const int64_t start = state_->format->start_time;
    return start == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(start) / AV_TIME_BASE;
}

bool MovieReader::hasAudio() const {
    // True only when audio was requested and its decoder opened, not merely because the file has
    // an audio track.
    return state_->audioCodec != nullptr;
}

int MovieReader::clockwiseQuarterTurns() const {
    return state_->clockwiseQuarterTurns;
}

} // namespace movlark
