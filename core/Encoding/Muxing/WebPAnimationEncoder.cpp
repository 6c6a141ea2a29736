#include "Encoding/Muxing/WebPAnimationEncoder.hpp"

#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/SingleImagePNGEncoder.hpp"
#include "Encoding/Muxing/WebPContainerWriter.hpp"
#include "Encoding/Muxing/WebPFrameChanges.hpp"
#include "Foundation/HeapRetention.hpp"

#include <cairo.h>
#include <webp/encode.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace movlark {

namespace {

static_assert(std::endian::native == std::endian::little, "the canvas is used as libwebp ARGB words");

// The largest loop count a WebP file stores (16 bits).
constexpr int64_t kMaxWebPLoopCount = 65535;
// A frame lasts less than 2^24 ms (its duration has 24 bits); frame timestamps may not go back.
constexpr uint32_t kMaxDuration = 1u << 24;
// The largest side libwebp codes.
constexpr int64_t kMaxSide = 16383;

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

// Codes `picture` (ARGB) as a still WebP and takes its chunks out; none when libwebp fails.
std::optional<WebPContainerWriter::Picture> codePicture(const WebPConfig& config, WebPPicture& picture) {
    WebPMemoryWriter coded;
    WebPMemoryWriterInit(&coded);
    picture.use_argb = 1;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &coded;
    std::optional<WebPContainerWriter::Picture> result;
    if (WebPEncode(&config, &picture))
        result = WebPContainerWriter::pictureOf(std::span<const uint8_t>(coded.mem, coded.size));
    WebPMemoryWriterClear(&coded);
    return result;
}

} // namespace

struct WebPAnimationEncoder::Session::Impl {
    // First, so that it goes last: libwebp's coder allocates and frees several frame-sized
    // buffers for every frame, which must stay mapped between frames; what the canvases held is
    // handed back once they are gone.
    HeapRetention heapKept;
    std::shared_ptr<ByteSink> sink;
    std::optional<WebPContainerWriter> writer;
    WebPConfig config{};
    // The canvas is the picture's own ARGB memory: on a little-endian machine an ARGB word is
    // stored B, G, R, A, the layout the frames come in, so drawing into it is the import.
    WebPPicture picture{};
    bool pictureAllocated = false;
    uint8_t* canvas = nullptr;
    int bytesPerRow = 0;
    // Whether the frame on the canvas is opaque everywhere.
    bool opaque = true;
    // The frame as it is coded: the canvas's changed rectangle with unchanged parts cleared.
    WebPPicture coding{};
    bool codingAllocated = false;

    ~Impl() { releaseCanvas(); }
    void releaseCanvas() {
        if (pictureAllocated) WebPPictureFree(&picture);
        if (codingAllocated) WebPPictureFree(&coding);
        pictureAllocated = codingAllocated = false;
        canvas = nullptr;
        std::vector<uint8_t>().swap(given);
        std::vector<uint32_t>().swap(shown);
        std::vector<uint32_t>().swap(disposed);
    }
    int width = 0;
    int height = 0;
    // Lossy only: the picture last given to the coder, and the change below which a pixel keeps it.
    std::vector<uint8_t> given;
    int unchangedWithin = 0;

    // The last frame coded as it was given (transparent black before the first), against which
    // the next one is cut; the same with the last frame's rectangle cleared, when disposing of
    // that frame to the background is weighed.
    std::vector<uint32_t> shown;
    std::vector<uint32_t> disposed;
    bool firstFrame = true;
    uint32_t lastTimestamp = 0;
    // The last frame coded: it is written once the next one has decided its disposal and its
    // duration has stopped growing.
    struct Pending {
        WebPContainerWriter::Frame frame;
        WebPContainerWriter::Picture picture;
    };
    std::optional<Pending> pending;

    // A lossy frame is cut and blended against the previous *input* (`shown`), and a pixel no
    // channel of which moved by more than `unchangedWithin` counts as unchanged; a slow fade (2
    // per frame) would then never reach the file and what is shown would drift ever further from
    // the source. So a pixel that moved no further than that from what the cutter was last given
    // is given that value again, and any other pixel its new one, which differs by more than the
    // cutter ignores: small changes add up until they are written, and what is shown stays
    // within `unchangedWithin` (plus the lossy error) of the source.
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

    const uint32_t* canvasWords() const { return reinterpret_cast<const uint32_t*>(canvas); }
    int stride() const { return picture.argb_stride; }

    // The rectangles of the canvas's change over `before`: `exact` holds every pixel that
    // differs, `coded` the ones the frame must store (for lossy frames those that differ by more
    // than `unchangedWithin`, inside `exact`). Both start on even coordinates. When nothing
    // changed they are empty if `emptyAllowed`, else the top-left pixel.
    struct Rects {
        webpframe::Rect exact;
        webpframe::Rect coded;
    };
    Rects changes(const uint32_t* before, bool emptyAllowed) const {
        const webpframe::Rect pixel{0, 0, 1, 1};
        const bool lossless = config.lossless != 0;
        webpframe::Rect exact =
            webpframe::changedRect(before, canvasWords(), stride(), {0, 0, width, height}, true, 0);
        if (exact.empty()) {
            if (emptyAllowed) return {};
            exact = pixel;
        }
        webpframe::snapToEven(exact);
        if (lossless) return {exact, exact};
        webpframe::Rect coded =
            webpframe::changedRect(before, canvasWords(), stride(), exact, false, unchangedWithin);
        if (coded.empty()) {
            if (emptyAllowed) return {exact, coded};
            coded = pixel;
        }
        webpframe::snapToEven(coded);
        return {exact, coded};
    }

    bool writePending() {
        return !pending || writer->writeFrame(pending->frame, pending->picture);
    }

    // Adds `duration` to the last frame coded. A frame's duration has 24 bits: past that the
    // time goes on in a transparent pixel laid over what is shown.
    bool lengthenPending(uint32_t duration) {
        if (!pending || duration >= kMaxDuration) return false;
        if (pending->frame.durationMs + duration < kMaxDuration) {
            pending->frame.durationMs += duration;
            return true;
        }
        if (!writePending()) return false;
        WebPPicture dot{};
        if (!WebPPictureInit(&dot)) return false;
        dot.use_argb = 1;
        dot.width = dot.height = 1;
        if (!WebPPictureAlloc(&dot)) return false;
        dot.argb[0] = 0;
        auto coded = codePicture(config, dot);
        WebPPictureFree(&dot);
        if (!coded) return false;
        pending = Pending{{0, 0, 1, 1, duration, true, false}, std::move(*coded)};
        return true;
    }

    // Cuts the canvas against the frame before and codes it as the pending frame at
    // `timestamp`, after writing the one it replaces; a canvas that changed nothing only
    // lengthens the pending frame.
    bool codeCanvas(uint32_t timestamp) {
        const bool lossless = config.lossless != 0;
        if (!firstFrame && !lengthenPending(timestamp - lastTimestamp)) return false;
        lastTimestamp = timestamp;
        const Rects unchanged = changes(shown.data(), !firstFrame);
        if (unchanged.coded.empty()) return true;

        // Disposing of the frame before to the background (transparent) only pays when this
        // frame then needs a smaller rectangle, which takes transparency in this one: an opaque
        // frame would have to repaint all of the cleared rectangle and more.
        const uint32_t* before = shown.data();
        webpframe::Rect rect = unchanged.coded;
        bool toBackground = false;
        if (!firstFrame && !opaque) {
            disposed = shown;
            const webpframe::Rect cleared{pending->frame.x, pending->frame.y, pending->frame.width,
                                          pending->frame.height};
            for (int y = cleared.y; y < cleared.y + cleared.height; ++y)
                std::fill_n(&disposed[static_cast<std::size_t>(y) * stride() + cleared.x], cleared.width, 0u);
            const Rects cleaned = changes(disposed.data(), false);
            if (cleaned.coded.area() < rect.area()) {
                before = disposed.data();
                rect = cleaned.coded;
                toBackground = true;
            }
        }

        // The first frame covers the transparent canvas; later ones may leave unchanged pixels
        // to the frame below, unless a pixel this frame makes translucent changed.
        const bool blend = !firstFrame && webpframe::blendingPossible(before, canvasWords(), stride(), rect,
                                                                      lossless, unchangedWithin);
        auto* coded = reinterpret_cast<uint32_t*>(coding.argb);
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * stride() + rect.x;
            std::memcpy(coded + at, canvasWords() + at, static_cast<std::size_t>(rect.width) * 4);
        }
        WebPConfig frameConfig = config;
        if (blend) {
            if (lossless) {
                webpframe::clearUnchangedPixels(before, coded, stride(), rect);
            } else {
                webpframe::clearUnchangedBlocks(before, coded, stride(), rect, unchangedWithin);
                // The loop filter would smear the kept blocks' edges into what shows through.
                frameConfig.autofilter = 0;
                frameConfig.filter_strength = 0;
            }
        }
        WebPPicture view;
        if (!WebPPictureView(&coding, rect.x, rect.y, rect.width, rect.height, &view)) return false;
        auto picture = codePicture(frameConfig, view);
        WebPPictureFree(&view);
        if (!picture) return false;

        if (pending) pending->frame.disposeToBackground = toBackground;
        if (!writePending()) return false;
        pending = Pending{{rect.x, rect.y, rect.width, rect.height, 0, blend, false}, std::move(*picture)};
        // Outside the exact rectangle the canvas already equals what was shown.
        const webpframe::Rect copied = unchanged.exact;
        for (int y = copied.y; y < copied.y + copied.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * stride() + copied.x;
            std::memcpy(&shown[at], canvasWords() + at, static_cast<std::size_t>(copied.width) * 4);
        }
        firstFrame = false;
        return true;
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
WebPAnimationEncoder::Session::create(int64_t width, int64_t height, int64_t loopCount, Quality quality,
                                      std::shared_ptr<ByteSink> sink) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !sink) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->width = static_cast<int>(width);
    impl->height = static_cast<int>(height);
    const int loop = loopCount < 0 ? 1 : static_cast<int>(std::min(loopCount, kMaxWebPLoopCount));

    if (!WebPConfigInit(&impl->config)) return nullptr;
    const double q = std::isnan(quality.quality) ? 100.0 : std::clamp(quality.quality, 0.0, 100.0);
    impl->config.quality = static_cast<float>(q);
    impl->config.lossless = quality.lossless ? 1 : 0;
    if (!WebPValidateConfig(&impl->config)) return nullptr;
    impl->unchangedWithin = webpframe::lossyUnchangedWithin(impl->config.quality);

    for (WebPPicture* picture : {&impl->picture, &impl->coding}) {
        if (!WebPPictureInit(picture)) return nullptr;
        picture->use_argb = 1;
        picture->width = impl->width;
        picture->height = impl->height;
        if (!WebPPictureAlloc(picture)) return nullptr;
        (picture == &impl->picture ? impl->pictureAllocated : impl->codingAllocated) = true;
    }
    impl->canvas = reinterpret_cast<uint8_t*>(impl->picture.argb);
    impl->bytesPerRow = impl->picture.argb_stride * 4;
    if (impl->bytesPerRow != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, impl->width) ||
        impl->coding.argb_stride != impl->picture.argb_stride)
        return nullptr;
    std::memset(impl->canvas, 0, static_cast<std::size_t>(impl->bytesPerRow) * impl->height);
    impl->shown.assign(static_cast<std::size_t>(impl->picture.argb_stride) * impl->height, 0u);

    impl->sink = std::move(sink);
    impl->writer.emplace(*impl->sink, impl->width, impl->height, loop);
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
        s.opaque = s.copySameSizeOpaque(image);
        if (!s.opaque) s.unpremultiply();
    } else if (SingleImagePNGEncoder::isOpaque(image)) {
        // Drawn straight over the canvas: nothing to clear or divide.
        s.opaque = true;
        if (!s.drawScaled(image)) return false;
    } else {
        // Cleared first so that the canvas does not show through translucent pixels.
        s.opaque = false;
        std::memset(s.canvas, 0, static_cast<std::size_t>(s.bytesPerRow) * s.height);
        if (!s.drawScaled(image)) return false;
        s.unpremultiply();
    }

    if (!s.config.lossless) s.holdSmallChanges();
    return s.codeCanvas(static_cast<uint32_t>(timestampMilliseconds(elapsed_)));
}

bool WebPAnimationEncoder::Session::append(const Image& image, double delaySeconds) {
    if (finished_) return false;
    if (!addFrame(image)) return false;
    elapsed_ += delaySeconds;
    return true;
}

bool WebPAnimationEncoder::Session::finish() {
    if (finished_) return false;
    finished_ = true;
    Impl& s = *impl_;
    // No frame is drawn again.
    s.releaseCanvas();
    if (!s.pending) return false;
    // The last frame lasts until the total elapsed time.
    if (!s.lengthenPending(static_cast<uint32_t>(timestampMilliseconds(elapsed_)) - s.lastTimestamp)) return false;
    if (!s.writePending()) return false;
    s.pending.reset();
    return s.writer->finish();
}

std::optional<std::vector<uint8_t>>
WebPAnimationEncoder::encode(const std::vector<ProcessedFrame>& frames, int64_t loopCount, Quality quality,
                             const std::function<void(int64_t done, int64_t total)>& progress) {
    if (frames.empty()) return std::nullopt;
    auto sink = std::make_shared<MemoryByteSink>();
    auto session =
        Session::create(frames.front().image.width(), frames.front().image.height(), loopCount, quality, sink);
    if (!session) return std::nullopt;
    const auto total = static_cast<int64_t>(frames.size());
    for (int64_t i = 0; i < total; ++i) {
        if (session->finished()) return std::nullopt;
        const ProcessedFrame& frame = frames[static_cast<std::size_t>(i)];
        if (!session->addFrame(frame.image)) return std::nullopt;
        session->addElapsed(frame.delay);
        if (progress) progress(i + 1, total);
    }
    if (!session->finish()) return std::nullopt;
    return sink->takeData();
}

} // namespace movlark
