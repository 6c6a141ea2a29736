#include "Encoding/Muxing/SingleImagePNGEncoder.hpp"

#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/PNGChunkLayout.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

namespace movlark::SingleImagePNGEncoder {

namespace {

constexpr int kDeflateLevel = 6;
// IDAT chunks are cut at this size; one frame's data usually fits in one.
constexpr std::size_t kChunkData = std::size_t{1} << 20;

// The pixels of one row of the region in the file's layout: R, G, B (and A), alpha
// un-premultiplied.
void rowBytes(const uint8_t* in, int width, Layout layout, uint8_t* out) {
    if (layout == Layout::opaque) {
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned a = in[3];
        if (a == 255 || a == 0) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
        } else {
            auto straight = [a](unsigned c) { return static_cast<uint8_t>(c >= a ? 255 : (c * 255 + a / 2) / a); };
            out[0] = straight(in[2]), out[1] = straight(in[1]), out[2] = straight(in[0]);
        }
        out[3] = static_cast<uint8_t>(a);
    }
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of `row` over `above` (zeros for the
// first row), with `bpp` bytes per pixel, into out[1..]; out[0] is the type.
void filterRow(int type, const uint8_t* row, const uint8_t* above, std::size_t length, int bpp, uint8_t* out) {
    out[0] = static_cast<uint8_t>(type);
    uint8_t* f = out + 1;
    const std::size_t first = std::min(length, static_cast<std::size_t>(bpp));
    switch (type) {
    case 1:
        std::copy_n(row, first, f);
        for (std::size_t i = first; i < length; ++i)
            f[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < length; ++i)
            f[i] = static_cast<uint8_t>(row[i] - above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < first; ++i)
            f[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
        for (std::size_t i = first; i < length; ++i)
            f[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + above[i]) / 2);
        break;
    case 4:
        for (std::size_t i = 0; i < first; ++i)
            f[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (std::size_t i = first; i < length; ++i)
            f[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
        break;
    default:
        std::copy_n(row, length, f);
        break;
    }
}

// The sum of the filtered bytes read as signed values, in magnitude: the usual guess at which
// filter leaves the row most compressible.
uint64_t signedSum(const uint8_t* filtered, std::size_t length) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
    return sum;
}

// One zlib stream, fed row by row.
class Deflater {
public:
    Deflater() {
        if (deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw MuxError::encoderFailed();
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void add(const uint8_t* data, std::size_t length, bool last) {
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(length);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            if (out_.size() - stream_.total_out < 65536) out_.resize(out_.size() + std::max<std::size_t>(65536, out_.size() / 2));
            stream_.next_out = out_.data() + stream_.total_out;
            stream_.avail_out = static_cast<uInt>(out_.size() - stream_.total_out);
            status = deflate(&stream_, flush);
            if (status == Z_STREAM_ERROR) throw MuxError::encoderFailed();
        } while (last ? status != Z_STREAM_END : (stream_.avail_in > 0 || stream_.avail_out == 0));
    }
    std::size_t size() const { return stream_.total_out; }
    std::vector<uint8_t> take() {
        out_.resize(stream_.total_out);
        return std::move(out_);
    }

private:
    z_stream stream_{};
    std::vector<uint8_t> out_;
};

// The region's pixels filtered and deflated: each row with the filter that minimises its signed
// sum (`adaptive`), or every row unfiltered. Screen content often compresses better unfiltered
// (text and icons repeat exactly, and the predictors blur those repeats), photos and gradients
// better filtered; an encoder gives up once its data outgrow `giveUpAbove`, returning nothing.
std::optional<std::vector<uint8_t>> compressedRows(const Image& image, Layout layout,
                                                   const ChangedRegion::PixelRegion& region, bool adaptive,
                                                   std::size_t giveUpAbove) {
    const int bpp = layout == Layout::opaque ? 3 : 4;
    const std::size_t length = static_cast<std::size_t>(region.width) * bpp;
    std::vector<uint8_t> previous(length, 0), current(length);
    std::vector<uint8_t> candidate(length + 1), best(length + 1);
    Deflater deflater;
    for (int y = 0; y < region.height; ++y) {
        rowBytes(image.row(region.y + y) + static_cast<std::size_t>(region.x) * 4, region.width, layout,
                 current.data());
        if (!adaptive) {
            best[0] = 0;
            std::copy(current.begin(), current.end(), best.begin() + 1);
        } else {
            uint64_t bestSum = UINT64_MAX;
            for (int type = 0; type < 5; ++type) {
                filterRow(type, current.data(), previous.data(), length, bpp, candidate.data());
                const uint64_t sum = signedSum(candidate.data() + 1, length);
                if (sum < bestSum) {
                    bestSum = sum;
                    best.swap(candidate);
                }
            }
        }
        deflater.add(best.data(), best.size(), y + 1 == region.height);
        if (deflater.size() > giveUpAbove) return std::nullopt;
        previous.swap(current);
    }
    return deflater.take();
}

void appendChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> payload) {
    const std::vector<uint8_t> chunk = PNGChunkLayout::encode(type, payload);
    out.insert(out.end(), chunk.begin(), chunk.end());
}

} // namespace

bool isOpaque(const Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* px = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            if (px[static_cast<std::size_t>(x) * 4 + 3] != 255) return false;
    }
    return true;
}

std::vector<uint8_t> encode(const Image& image, Layout layout) {
    return encode(image, layout, {0, 0, image.width(), image.height()});
}

std::vector<uint8_t> encode(const Image& image, Layout layout, const ChangedRegion::PixelRegion& region) {
    if (!image || region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + region.width > image.width() || region.y + region.height > image.height())
        throw MuxError::encoderFailed();
    // Both ways of filtering, the smaller kept; the unfiltered try stops as soon as it is
    // larger, which on photo-like content is early.
    std::vector<uint8_t> data = *compressedRows(image, layout, region, true, SIZE_MAX);
    if (auto plain = compressedRows(image, layout, region, false, data.size()); plain && plain->size() < data.size())
        data = std::move(*plain);

    std::vector<uint8_t> out(PNGChunkLayout::signature.begin(), PNGChunkLayout::signature.end());
    std::vector<uint8_t> header;
    for (const uint32_t value : {static_cast<uint32_t>(region.width), static_cast<uint32_t>(region.height)}) {
        const auto bytes = PNGChunkLayout::bigEndian(value);
        header.insert(header.end(), bytes.begin(), bytes.end());
    }
    // 8 bits per channel, RGB or RGBA, deflate, per-row filters, no interlacing.
    header.insert(header.end(), {8, static_cast<uint8_t>(layout == Layout::opaque ? 2 : 6), 0, 0, 0});
    appendChunk(out, "IHDR", header);
    const uint8_t perceptual[1] = {0};
    appendChunk(out, "sRGB", perceptual); // the frames are sRGB
    for (std::size_t at = 0; at < data.size(); at += kChunkData)
        appendChunk(out, "IDAT", std::span<const uint8_t>(data).subspan(at, std::min(kChunkData, data.size() - at)));
    appendChunk(out, "IEND", {});
    return out;
}

} // namespace movlark::SingleImagePNGEncoder
