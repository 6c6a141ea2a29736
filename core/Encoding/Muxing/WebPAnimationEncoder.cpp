#include "Encoding/Muxing/WebPAnimationEncoder.hpp"

#include "Encoding/Muxing/SingleImagePNGEncoder.hpp"
#include "Encoding/Muxing/WebPStillAnimation.hpp"
#include "Foundation/HeapRetention.hpp"

#include <cairo.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace movlark {

namespace {

static_assert(std::endian::native == std::endian::little, "the canvas is used as libwebp ARGB words");

// The largest loop count a WebP file stores (16 bits); libwebp refuses to assemble above it.
constexpr int64_t kMaxWebPLoopCount = 65535;

// The per-channel change libwebp's animation encoder counts as none when it compares a lossy
// frame with the one before (its own rule, quality 75 → 5, 90 → 3, 50 → 10).
int lossyUnchangedWithin(float quality) {
    const double q = std::sqrt(static_cast<double>(quality) / 100.0);
    return static_cast<int>(31.0 * (1.0 - q) + q + 0.5);
}

// Over `size` bytes of BGRA pixels: a pixel none of whose channels moved by more than `within`
// from `before` takes its value from `before`; any other pixel is copied into `before`. Runs
// over every pixel of every lossy frame, so four pixels at a time where the processor allows.
void holdPixelsWithin(uint8_t* now, uint8_t* before, std::size_t size, int within) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(static_cast<char>(std::clamp(within, 0, 255)));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + i));
        const __m128i distance = _mm_or_si128(_mm_subs_epu8(n, b), _mm_subs_epu8(b, n));
        // All ones in the 32-bit lane of a pixel where no channel went past the limit.
        const __m128i held = _mm_cmpeq_epi32(_mm_subs_epu8(distance, limit), zero);
        const __m128i kept = _mm_or_si128(_mm_and_si128(held, b), _mm_andnot_si128(held, n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(now + i), kept);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(before + i), kept);
    }
#endif
    for (; i + 4 <= size; i += 4) {
        bool moved = false;
        for (int c = 0; c < 4 && !moved; ++c)
            moved = std::abs(int{now[i + c]} - int{before[i + c]}) > within;
        if (moved)
            std::memcpy(before + i, now + i, 4);
        else
            std::memcpy(now + i, before + i, 4);
    }
}

struct EncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

} // namespace

struct WebPAnimationEncoder::Session::Impl {
    // First, so that it goes last: libwebp allocates and frees several frame-sized buffers for
    // every frame, which must stay mapped between frames; what the encoder and the canvases
    // held is handed back once they are gone.
    HeapRetention heapKept;
    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder;
    WebPConfig config{};
    // The canvas is the picture's own ARGB memory: on a little-endian machine an ARGB word is
    // stored B, G, R, A, the layout the frames come in, so drawing into it is the import, and
    // one buffer serves every frame instead of a fresh picture per frame.
    WebPPicture picture{};
    bool pictureAllocated = false;
    uint8_t* canvas = nullptr;
    int bytesPerRow = 0;

    ~Impl() { releaseCanvas(); }
    void releaseCanvas() {
        if (pictureAllocated) WebPPictureFree(&picture);
        pictureAllocated = false;
        canvas = nullptr;
        std::vector<uint8_t>().swap(given);
    }
    int width = 0;
    int height = 0;
    // Lossy only: the picture last given to libwebp, and the change below which a pixel keeps it.
    std::vector<uint8_t> given;
    int unchangedWithin = 0;

    // libwebp stores a lossy frame as its changes from the previous *input* and leaves a pixel
    // alone when no channel moved by more than `unchangedWithin`; a slow fade (2 per frame) then
    // never reaches the file and what is shown drifts ever further from the source. So a pixel
    // that moved no further than that from what libwebp was last given is given that value
    // again, and any other pixel its new one, which differs by more than libwebp ignores:
    // small changes add up until they are written, and what is shown stays within
    // `unchangedWithin` (plus the lossy error) of the source.
    void holdSmallChanges() {
        const std::size_t size = static_cast<std::size_t>(bytesPerRow) * height;
        if (given.empty()) {
            given.assign(canvas, canvas + size);
            return;
        }
        holdPixelsWithin(canvas, given.data(), size, unchangedWithin);
    }

    // Scales `image` over the whole canvas with Cairo (OVER: the canvas shows through where the
    // image is translucent).
    bool drawScaled(const Image& image) {
        std::vector<uint8_t> packed;
        const uint8_t* source = image.bytes();
        int stride = image.bytesPerRow();
        if (stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width())) {
            stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width());
            packed.resize(static_cast<std::size_t>(stride) * image.height());
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(&packed[static_cast<std::size_t>(y) * stride], image.row(y),
                            static_cast<std::size_t>(image.width()) * 4);
            source = packed.data();
        }
        cairo_surface_t* target =
            cairo_image_surface_create_for_data(canvas, CAIRO_FORMAT_ARGB32, width, height, bytesPerRow);
        cairo_surface_t* picture = cairo_image_surface_create_for_data(
            const_cast<uint8_t*>(source), CAIRO_FORMAT_ARGB32, image.width(), image.height(), stride);
        cairo_t* cr = cairo_create(target);
        cairo_scale(cr, static_cast<double>(width) / image.width(),
                    static_cast<double>(height) / image.height());
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Without padding, filtering would fade the edges into the transparent outside.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_destroy(picture);
        cairo_surface_flush(target);
        cairo_surface_destroy(target);
        return ok;
    }

    // Copies an image of the canvas's size and tells whether every pixel of it is opaque. The
    // check reads each row just after it was copied, while it is still in the cache: a separate
    // pass over the picture first cost a whole frame's worth of memory reads per frame.
    bool copySameSizeOpaque(const Image& image) {
        uint32_t all = 0xFFFFFFFFu;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = &canvas[static_cast<std::size_t>(y) * bytesPerRow];
            std::memcpy(row, image.row(y), static_cast<std::size_t>(width) * 4);
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
                all &= pixel;
            }
        }
        // B, G, R, A in memory: alpha is the last byte of each pixel.
        uint8_t alpha;
        std::memcpy(&alpha, reinterpret_cast<const uint8_t*>(&all) + 3, 1);
        return alpha == 255;
    }

    void unpremultiply() {
        for (int y = 0; y < height; ++y) {
            uint8_t* px = &canvas[static_cast<std::size_t>(y) * bytesPerRow];
            for (int x = 0; x < width; ++x, px += 4) {
                const unsigned a = px[3];
                if (a == 255) continue;
                if (a == 0) {
                    px[0] = px[1] = px[2] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    px[c] = static_cast<uint8_t>(std::min(255u, (px[c] * 255u + a / 2) / a));
            }
        }
    }
};

int WebPAnimationEncoder::timestampMilliseconds(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (std::isnan(ms)) return 0;
    return static_cast<int>(std::clamp(ms, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

WebPAnimationEncoder::Session::Session(std::unique_ptr<Impl> impl, int64_t width, int64_t height,
                                       int loopCount)
    : impl_(std::move(impl)), width_(width), height_(height), loopCount_(loopCount) {}

WebPAnimationEncoder::Session::~Session() = default;

std::unique_ptr<WebPAnimationEncoder::Session>
WebPAnimationEncoder::Session::create(int64_t width, int64_t height, int64_t loopCount, Quality quality) {
    if (width <= 0 || height <= 0) return nullptr;
    if (width > std::numeric_limits<int>::max() / 4 || height > std::numeric_limits<int>::max())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->width = static_cast<int>(width);
    impl->height = static_cast<int>(height);

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return nullptr;
    const int loop = loopCount < 0 ? 1 : static_cast<int>(std::min(loopCount, kMaxWebPLoopCount));
    options.anim_params.loop_count = loop;
    impl->encoder.reset(WebPAnimEncoderNew(impl->width, impl->height, &options));
    if (!impl->encoder) return nullptr;

    if (!WebPConfigInit(&impl->config)) return nullptr;
    const double q = std::isnan(quality.quality) ? 100.0 : std::clamp(quality.quality, 0.0, 100.0);
    impl->config.quality = static_cast<float>(q);
    impl->config.lossless = quality.lossless ? 1 : 0;
    if (!WebPValidateConfig(&impl->config)) return nullptr;
    impl->unchangedWithin = lossyUnchangedWithin(impl->config.quality);

    if (!WebPPictureInit(&impl->picture)) return nullptr;
    impl->picture.use_argb = 1;
    impl->picture.width = impl->width;
    impl->picture.height = impl->height;
    if (!WebPPictureAlloc(&impl->picture)) return nullptr;
    impl->pictureAllocated = true;
    impl->canvas = reinterpret_cast<uint8_t*>(impl->picture.argb);
    impl->bytesPerRow = impl->picture.argb_stride * 4;
    if (impl->bytesPerRow != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, impl->width)) return nullptr;
    std::memset(impl->canvas, 0, static_cast<std::size_t>(impl->bytesPerRow) * impl->height);
    return std::unique_ptr<Session>(new Session(std::move(impl), width, height, loop));
}

float WebPAnimationEncoder::Session::configuredQuality() const {
    return impl_->config.quality;
}
bool WebPAnimationEncoder::Session::configuredLossless() const {
    return impl_->config.lossless != 0;
}

bool WebPAnimationEncoder::Session::addFrame(const Image& image) {
    Impl& s = *impl_;
    // No canvas: the session was finished.
    if (!image || !s.canvas) return false;
    const bool sameSize = image.width() == s.width && image.height() == s.height;
    if (sameSize) {
        // Opaque frames cover the canvas and need nothing more; translucent ones are divided out.
        if (!s.copySameSizeOpaque(image)) s.unpremultiply();
    } else if (SingleImagePNGEncoder::isOpaque(image)) {
        // Drawn straight over the canvas: nothing to clear or divide.
        if (!s.drawScaled(image)) return false;
    } else {
        // Cleared first so that the canvas does not show through translucent pixels.
        std::memset(s.canvas, 0, static_cast<std::size_t>(s.bytesPerRow) * s.height);
        if (!s.drawScaled(image)) return false;
        s.unpremultiply();
    }

    if (!s.config.lossless) s.holdSmallChanges();
    // libwebp copies the picture into its own canvas; ours is drawn afresh for every frame.
    return WebPAnimEncoderAdd(s.encoder.get(), &s.picture, timestampMilliseconds(elapsed_), &s.config) != 0;
}

bool WebPAnimationEncoder::Session::append(const Image& image, double delaySeconds) {
    if (finished_) return false;
    if (!addFrame(image)) return false;
    elapsed_ += delaySeconds;
    return true;
}

std::optional<std::vector<uint8_t>> WebPAnimationEncoder::Session::finish() {
    if (finished_) return std::nullopt;
    finished_ = true;
    WebPAnimEncoder* encoder = impl_->encoder.get();
    // Whatever happens next, no frame is drawn again: the canvas and the last picture given go
    // before the file is assembled, which is when the session holds the most.
    impl_->releaseCanvas();
    if (!WebPAnimEncoderAdd(encoder, nullptr, timestampMilliseconds(elapsed_), nullptr)) return std::nullopt;
    WebPData data;
    WebPDataInit(&data);
    const bool assembled = WebPAnimEncoderAssemble(encoder, &data) != 0;
    // The encoder holds every encoded frame, a second copy of the file: gone before the copy
    // below, so that the file is in memory at most twice at once.
    impl_->encoder.reset();
    std::optional<std::vector<uint8_t>> bytes;
    if (assembled && data.bytes && data.size > 0) bytes.emplace(data.bytes, data.bytes + data.size);
    WebPFree(const_cast<uint8_t*>(data.bytes));
    // Frames that are all alike come back as a still picture without a duration; the file is to
    // play as long as they were shown.
    if (bytes)
        if (auto animated = animatedStill(*bytes, width_, height_, loopCount_, timestampMilliseconds(elapsed_)))
            bytes = std::move(animated);
    return bytes;
}

std::optional<std::vector<uint8_t>>
WebPAnimationEncoder::encode(const std::vector<ProcessedFrame>& frames, int64_t loopCount, Quality quality,
                             const std::function<void(int64_t done, int64_t total)>& progress) {
    if (frames.empty()) return std::nullopt;
    auto session =
        Session::create(frames.front().image.width(), frames.front().image.height(), loopCount, quality);
    if (!session) return std::nullopt;
    const auto total = static_cast<int64_t>(frames.size());
    for (int64_t i = 0; i < total; ++i) {
        if (session->finished()) return std::nullopt;
        const ProcessedFrame& frame = frames[static_cast<std::size_t>(i)];
        if (!session->addFrame(frame.image)) return std::nullopt;
        session->addElapsed(frame.delay);
        if (progress) progress(i + 1, total);
    }
    return session->finish();
}

} // namespace movlark
