/*
 * Copies finished movies byte for byte, or re-encodes them at another size and a constant frame
 * rate. Both ways write a part file beside the target and rename it only once it is complete, so a
 * failure leaves the target alone. When resizing, samples flow from a MovieReader into a
 * MediaWriter: pictures pass through CanvasRenderer, which decides how often each is shown, while
 * audio buffers are only shifted in time. The pure helpers for placement and frame duration supply
 * the numbers for this.
 */
#include "Decoding/VideoRemuxer.hpp"

#include "Decoding/MovieReader.hpp"
#include "Decoding/VideoDecoderError.hpp"
#include "Encoding/MediaWriter.hpp"
#include "Foundation/PartFile.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Foundation/UniqueFd.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace movlark {
namespace {

// The source pictures resampled to a constant frame rate on the output canvas. Each output slot
// shows the latest source picture that started at or before it; a picture is drawn only when a
// slot shows it.
class CanvasRenderer {
public:
    CanvasRenderer(const SizeSpec& size, Rect placement, const Color& padColor, double frameSeconds,
                   VideoWriterInput& input)
        : width_(static_cast<int>(size.width)), height_(static_cast<int>(size.height)), placement_(placement),
          padColor_(padColor), frameSeconds_(frameSeconds), input_(input) {}

    // A new source picture at `seconds` on the output time line.
    void picture(const Image& image, double seconds) {
        // A picture's end is known only when the next one arrives, so the slots of the held
        // picture are written here. The first picture also fills any slots before its own start,
        // since nothing is written until a second one comes.
        if (held_) emitUntil(seconds);
        held_ = image;
        // Drops the drawn canvas of the previous picture; keeping it would repeat the old image in
        // the new picture's slots.
        rendered_ = Image();
    }

    // Shows the last picture until `endSeconds` (at least once). Returns where the video ends.
    double finish(double endSeconds) {
        if (!held_) return 0;
        emitUntil(endSeconds);
        // A duration of zero, or one not above the tolerance, yields no slot in the loop; this
        // still gives the video one frame.
        if (nextSlot_ == 0) emit();
        return static_cast<double>(nextSlot_) * frameSeconds_;
    }

private:
    void emitUntil(double seconds) {
        // A slot exactly at `seconds` belongs to the next picture. At 1/30 s per slot, pictures at
        // 0 and 0.1 give slots 0, 1 and 2 to the first and slot 3 to the second; the 1e-9 keeps
        // rounding from handing slot 3 to the first.
        while (static_cast<double>(nextSlot_) * frameSeconds_ < seconds - 1e-9)
            emit();
    }

    void emit() {
        // Drawn once at the first slot that needs it and reused for repeats, so a picture replaced
        // before any slot falls due costs no drawing.
        if (!rendered_) rendered_ = render(held_);
        const double seconds = static_cast<double>(nextSlot_) * frameSeconds_;
        input_.append(rendered_, MediaTime::fromSeconds(seconds, VideoEncoder::timescale));
        ++nextSlot_;
    }

    Image render(const Image& source) const {
        auto canvas = Canvas::create(width_, height_);
        if (!canvas) return source; // the writer stretches it to the video size
        // The whole canvas is filled first because a contained picture leaves bars uncovered.
        canvas->fillRect(Rect{0, 0, static_cast<double>(width_), static_cast<double>(height_)}, padColor_);
        canvas->drawImage(source, placement_, Interpolation::high);
        return canvas->makeImage();
    }

    int width_, height_;
    Rect placement_;
    Color padColor_;
    double frameSeconds_;
    // Owned by the writer, which must outlive this renderer.
    VideoWriterInput& input_;
    Image held_;
    Image rendered_;
    // Slot times are this count times the frame length rather than a running sum, so rounding
    // errors do not add up over a long movie.
    int64_t nextSlot_ = 0;
};

void throwIfWriterFailed(const MediaWriter& writer) {
    if (auto failure = VideoEncoder::writerFailure(writer.status(), writer.error())) throw *failure;
}

} // namespace

void VideoRemuxer::copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto fail = [](const char* what, const std::filesystem::path& path, int error) {
        throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
    };
    // Without blocking: opening a pipe would wait for a writer before the check below could
    // refuse it. Reads from a regular file ignore the flag.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source) fail("could not open the movie", from, errno);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) fail("could not inspect the movie", from, errno);
    if (!S_ISREG(st.st_mode)) fail("not a regular file", from, EINVAL);
    // Checked before the part file is created, so a refused target costs no copying.
    PartFile::checkReplaceable(to);

    const auto part = PartFile::pathBeside(to);
    UniqueFd target = PartFile::create(part);
    PartFile::Guard guard(part);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("could not read the movie", from, errno);
        }
        if (got == 0) break;
        // A write may take fewer bytes than asked, so the loop goes on from `done` until the whole
        // chunk is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(target.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                fail("could not write the copy", part, errno);
            }
            done += put;
        }
    }
    PartFile::flushAndClose(target, part);
    // The guard is released only after the rename, so it still covers a rename that throws.
    PartFile::moveIntoPlace(part, to);
    guard.release();
}

float VideoRemuxer::nominalFrameRate(const std::filesystem::path& of) {
    return static_cast<float>(MovieReader(of).nominalFrameRate());
}

Rect VideoRemuxer::placement(Size natural, const SizeSpec& size, FitMode mode) {
    const auto W = static_cast<double>(size.width), H = static_cast<double>(size.height);
    const double w = std::trunc(natural.width), h = std::trunc(natural.height);
    if (mode == FitMode::stretch || w <= 0 || h <= 0) return Rect{0, 0, W, H};
    const double sx = W / w, sy = H / h;
    // A 200 × 100 picture on a 100 × 100 canvas has sx 0.5 and sy 1. Contain takes 0.5 and gives
    // 100 × 50 at (0, 25); cover takes 1 and gives 200 × 100 at (-50, 0), its sides falling
    // outside the canvas.
    const double s = mode == FitMode::contain ? std::min(sx, sy) : std::max(sx, sy);
    return Rect{(W - w * s) / 2, (H - h * s) / 2, w * s, h * s};
}

double VideoRemuxer::frameDuration(double nominalRate) {
    const double seconds = std::isfinite(nominalRate) && nominalRate > 0 ? 1.0 / nominalRate : 1.0 / 60.0;
    // Going through the timescale makes the slot length a whole number of ticks: 30 frames per
    // second is 20/600 s, and 29.97, at about 20.02 ticks, becomes the same.
    return MediaTime::fromSeconds(seconds, VideoEncoder::timescale).seconds();
}

void VideoRemuxer::resize(const std::filesystem::path& from, const std::filesystem::path& to,
                          const SizeSpec& size, FitMode mode, const Color& padColor) {
    MovieReader reader(from, /*includeAudio=*/true);
    const Size natural = reader.naturalSize();
    if (!std::isfinite(natural.width) || !std::isfinite(natural.height))
        throw VideoDecoderError::readFailed(from, "the picture size is not usable");
    // These bounds also keep the conversions to int below in range.
    if (size.width < 1 || size.height < 1 || size.width > 16384 || size.height > 16384)
        throw VideoDecoderError::readFailed(from, "the requested size is not usable");
    const Rect rect = placement(natural, size, mode);
    const double duration = reader.durationSeconds();
    const double rate = reader.nominalFrameRate();
    const double frameSeconds = frameDuration(rate);
    // Subtracted from picture and audio times alike, which keeps them in step while the output
    // starts at zero.
    const double origin = reader.startSeconds();

    VideoWriterSettings settings;
    settings.width = static_cast<int>(size.width);
    settings.height = static_cast<int>(size.height);
    settings.averageBitRate = 0; // the highest-quality setting: constant quality, no bit-rate cap
    settings.frameRateHint = static_cast<int>(std::lround(1.0 / frameSeconds));

    const auto part = PartFile::pathBeside(to);
    std::unique_ptr<MediaWriter> writer;
    try {
        writer = makeFFmpegMediaWriter(part, settings);
        AudioWriterInput* audio =
            reader.hasAudio() && writer->canAddAudioInput() ? &writer->addAudioInput() : nullptr;
        if (!writer->startWriting()) {
            throwIfWriterFailed(*writer);
            throw VideoDecoderError::readFailed(to, "export failed");
        }
        writer->startSession(MediaTime::zero());

        CanvasRenderer renderer(size, rect, padColor, frameSeconds, writer->videoInput());
        double audioEnd = 0;
        while (auto sample = reader.next()) {
            if (auto* picture = std::get_if<MovieReader::Picture>(&*sample)) {
                if (picture->image && std::isfinite(picture->seconds))
                    renderer.picture(picture->image, std::max(0.0, picture->seconds - origin));
            } else if (audio) {
                const auto& buffer = std::get<AudioSampleBuffer>(*sample);
                const MediaTime shifted =
                    buffer.presentationTime() - MediaTime::fromSeconds(origin, buffer.format().sampleRate);
                // Audio from before the origin is dropped, whereas early pictures are clamped to
                // zero: a late picture can still be shown, but sound cannot be moved without
                // losing sync.
                if (!shifted.isValid() || shifted < MediaTime::zero()) continue;
                if (audio->append(buffer.withPresentationTime(shifted)))
                    audioEnd = std::max(audioEnd, (shifted + buffer.duration()).seconds());
            }
            throwIfWriterFailed(*writer);
        }
        const double videoEnd = renderer.finish(duration);
        writer->videoInput().markAsFinished();
        if (audio) audio->markAsFinished();
        throwIfWriterFailed(*writer);
        // The latest of the three ends is used, so neither the last video slot nor audio running
        // past the stated duration is cut off.
        writer->endSession(
            MediaTime::fromSeconds(std::max({duration, videoEnd, audioEnd}), VideoEncoder::timescale));
        writer->finishWriting();
        throwIfWriterFailed(*writer);
        if (writer->status() != MediaWriter::Status::completed)
            throw VideoDecoderError::readFailed(to, "export failed");
        // The writer is destroyed before the rename, so it no longer holds the file when that
        // takes its final name. If the rename throws, the handler finds no writer to cancel and
        // only discards the part file.
        writer.reset();
        PartFile::moveIntoPlace(part, to);
    } catch (...) {
        if (writer) writer->cancelWriting();
        writer.reset();
        PartFile::discard(part);
        throw;
    }
}

} // namespace movlark
