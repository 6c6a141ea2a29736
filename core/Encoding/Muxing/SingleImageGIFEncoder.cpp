#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"

#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Encoding/Muxing/GIFLZWWriter.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/VarianceCutPalette.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/NearestPaletteIndex.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <array>
#include <atomic>
#include <functional>
#include <unordered_set>

namespace movlark::SingleImageGIFEncoder {

namespace {

// Colours sampled per frame when the frame has more than 256 and needs a reduced palette.
constexpr int64_t kPaletteSamples = 65536;

// The colour a GIF can show for a pixel: none when fully transparent, else its straight colour.
std::optional<RGBColor> visibleColor(const uint8_t* bgra) {
    const unsigned a = bgra[3];
    if (a == 0) return std::nullopt;
    if (a == 255) return RGBColor{bgra[2], bgra[1], bgra[0]};
    auto straight = [a](unsigned c) { return static_cast<uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
    return RGBColor{straight(bgra[2]), straight(bgra[1]), straight(bgra[0])};
}

IndexedFrame fromIndexedForm(const IndexedPixels& form) {
    IndexedFrame frame;
    for (const auto& entry : form.palette)
        frame.palette.push_back({entry[0], entry[1], entry[2]});
    frame.indices = form.indices;
    frame.transparentIndex = form.transparentIndex;
    return frame;
}

// Rows per band when a frame's work is split across the worker pool: enough pixels per band to
// outweigh handing it out, and several bands per core so uneven rows even out.
constexpr int kMinBandPixels = 16384;

struct Bands {
    int rows = 0;  // rows per band
    int count = 0; // number of bands
};

Bands bandsFor(int imageWidth, int height) {
    const int width = std::max(1, imageWidth);
    const int byPixels = std::max(1, kMinBandPixels / width);
    const int threads = static_cast<int>(FixedWorkerPool::shared().threadCount()) + 1;
    const int byThreads = std::max(1, height / (4 * threads));
    Bands bands;
    bands.rows = std::max(byPixels, byThreads);
    bands.count = height <= 0 ? 0 : (height + bands.rows - 1) / bands.rows;
    return bands;
}

Bands bandsFor(const Image& image) {
    return bandsFor(image.width(), image.height());
}

// Runs body(firstRow, endRow) for every band of `bands`, in parallel.
template <typename Body> void forEachBand(int height, const Bands& bands, Body&& body) {
    const std::function<void(std::size_t)> run = [&](std::size_t band) {
        const int first = static_cast<int>(band) * bands.rows;
        body(first, std::min(height, first + bands.rows));
    };
    FixedWorkerPool::shared().concurrentPerform(static_cast<std::size_t>(bands.count), run);
}

template <typename Body> void forEachBand(const Image& image, const Bands& bands, Body&& body) {
    forEachBand(image.height(), bands, std::forward<Body>(body));
}

// Runs the bands as forEachBand does, but on at most one task per thread, each taking bands in
// turn with one `State` made by makeState(): for per-thread state too costly to make per band.
template <typename MakeState, typename Body>
void forEachBandPerThread(const Image& image, const Bands& bands, MakeState&& makeState, Body&& body) {
    const auto tasks = std::min<std::size_t>(static_cast<std::size_t>(bands.count),
                                             FixedWorkerPool::shared().threadCount() + std::size_t{1});
    std::atomic<int> nextBand{0};
    const std::function<void(std::size_t)> run = [&](std::size_t) {
        auto state = makeState();
        for (int band = nextBand++; band < bands.count; band = nextBand++) {
            CurrentTask::checkCancelled(); // as the pool does before each band of forEachBand
            const int first = band * bands.rows;
            body(state, first, std::min(image.height(), first + bands.rows));
        }
    };
    FixedWorkerPool::shared().concurrentPerform(tasks, run);
}

// The distinct visible colours of some rows in order of first appearance, up to one more than
// fits a table (then the list stops growing), and whether any pixel is transparent.
struct ColorScan {
    std::vector<RGBColor> distinct;
    bool hasTransparent = false;
};

// With `colorsOnly` the scan ends once the list is full; whether a pixel is transparent is not
// looked for.
ColorScan scanColors(const Image& image, int firstRow, int endRow, bool colorsOnly = false) {
    // Open addressing over packed colours (0x1RRGGBB, 0 for an empty slot): at most 257 colours
    // go in, so a table of 1024 stays sparse.
    constexpr uint32_t kSlots = 1024;
    std::array<uint32_t, kSlots> seen{};
    ColorScan scan;
    bool full = false;
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const auto color = visibleColor(row + static_cast<std::size_t>(x) * 4);
            if (!color) {
                scan.hasTransparent = true;
                if (full) return scan;
                continue;
            }
            if (full) continue;
            const uint32_t key = color->packed() | 0x1000000u;
            for (uint32_t slot = (key * 2654435761u) >> 22;; slot = (slot + 1) & (kSlots - 1)) {
                if (seen[slot] == key) break;
                if (seen[slot] == 0) {
                    seen[slot] = key;
                    scan.distinct.push_back(*color);
                    full = scan.distinct.size() > 256;
                    break;
                }
            }
            if (full && (scan.hasTransparent || colorsOnly)) return scan;
        }
    }
    return scan;
}

// A frame's table: exact when the colours fit, a variance cut of evenly spread samples otherwise,
// with room left for a transparent entry where the image has a transparent pixel. The colour
// scan is split by rows across the worker pool; the result is the same as one pass in raster
// order. With `transparentIn`, whether rows [first, end) need the transparent entry is its answer
// instead of whether a pixel there is transparent.
struct ChosenPalette {
    std::vector<RGBColor> palette; // without the transparent entry
    bool hasTransparent = false;
};

ChosenPalette choosePalette(const Image& image, const Bands& bands,
                            const std::function<bool(int, int)>& transparentIn = {}) {
    std::vector<ColorScan> scans(static_cast<std::size_t>(bands.count));
    forEachBand(image, bands, [&](int first, int end) {
        ColorScan& scan = scans[static_cast<std::size_t>(first / bands.rows)];
        scan = scanColors(image, first, end, static_cast<bool>(transparentIn));
        if (transparentIn) scan.hasTransparent = transparentIn(first, end);
    });
    // The bands' lists in band order: the colours in order of first appearance in the frame.
    bool hasTransparent = false;
    bool fits = true;
    std::vector<RGBColor> distinct;
    std::unordered_set<uint32_t> seen;
    for (const ColorScan& scan : scans) {
        hasTransparent = hasTransparent || scan.hasTransparent;
        if (scan.distinct.size() > 256) fits = false;
        for (const RGBColor& color : scan.distinct) {
            if (!fits) break;
            if (seen.insert(color.packed()).second) {
                distinct.push_back(color);
                if (distinct.size() > 256) fits = false;
            }
        }
    }
    const std::size_t room = hasTransparent ? 255 : 256;
    if (distinct.size() > room) fits = false;

    ChosenPalette chosen;
    chosen.hasTransparent = hasTransparent;
    if (fits) {
        chosen.palette = std::move(distinct);
    } else {
        const int64_t pixels = int64_t{image.width()} * image.height();
        const int64_t step = std::max<int64_t>(1, pixels / kPaletteSamples);
        std::vector<RGBColor> samples;
        samples.reserve(static_cast<std::size_t>(pixels / step + 1));
        for (int64_t s = 0; s < pixels; s += step) {
            const uint8_t* px = image.row(static_cast<int>(s / image.width())) + (s % image.width()) * 4;
            if (auto color = visibleColor(px)) samples.push_back(*color);
        }
        chosen.palette = VarianceCutPalette::build(samples, room);
    }
    return chosen;
}

// The image's table (choosePalette), its transparent entry last, and every pixel mapped to its
// nearest entry; the mapping is split by rows across the worker pool.
IndexedFrame quantizeTrueColor(const Image& image) {
    const Bands bands = bandsFor(image);
    ChosenPalette chosen = choosePalette(image, bands);
    const bool hasTransparent = chosen.hasTransparent;
    IndexedFrame frame;
    frame.palette = std::move(chosen.palette);

    const std::size_t width = static_cast<std::size_t>(image.width());
    frame.indices.resize(width * static_cast<std::size_t>(image.height()));
    if (frame.palette.empty()) {
        // Every pixel is transparent: one black entry stands in for the table.
        frame.palette.push_back({});
        frame.transparentIndex = 0;
        std::fill(frame.indices.begin(), frame.indices.end(), uint8_t{0});
        return frame;
    }
    const auto transparent = static_cast<uint8_t>(frame.palette.size());
    const NearestPaletteIndex shared(frame.palette);
    // Each thread's lookup has a cache of its own over the shared grid.
    forEachBandPerThread(
        image, bands, [&] { return NearestPaletteIndex(shared); },
        [&](NearestPaletteIndex& nearest, int first, int end) {
            for (int y = first; y < end; ++y) {
                const uint8_t* row = image.row(y);
                uint8_t* out = frame.indices.data() + static_cast<std::size_t>(y) * width;
                for (std::size_t x = 0; x < width; ++x) {
                    const auto color = visibleColor(row + x * 4);
                    out[x] = color ? nearest(*color) : transparent;
                }
            }
        });
    if (hasTransparent) {
        frame.palette.push_back({});
        frame.transparentIndex = transparent;
    }
    return frame;
}

int writeToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::vector<uint8_t> writeGIF(int width, int height, IndexedFrame& frame) {
    int tableSize = 2;
    while (tableSize < static_cast<int>(frame.palette.size()))
        tableSize *= 2;
    std::vector<GifColorType> colors(static_cast<std::size_t>(tableSize), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < frame.palette.size(); ++i)
        colors[i] = GifColorType{frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
    std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(tableSize, colors.data()));
    if (!map) throw MuxError::encoderFailed();

    std::vector<uint8_t> out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, writeToVector, &error));
    if (!gif) throw MuxError::encoderFailed();
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) == GIF_ERROR)
        throw MuxError::encoderFailed();
    if (frame.transparentIndex) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.UserInputFlag = false;
        control.DelayTime = 0;
        control.TransparentColor = *frame.transparentIndex;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
            throw MuxError::encoderFailed();
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR)
        throw MuxError::encoderFailed();
    for (int y = 0; y < height; ++y) {
        GifPixelType* row = frame.indices.data() + static_cast<std::size_t>(y) * width;
        if (EGifPutLine(gif.get(), row, width) == GIF_ERROR) throw MuxError::encoderFailed();
    }
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR) throw MuxError::encoderFailed();
    return out;
}

void putLittleEndian16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The file giflib would write for one image, around LZW data made elsewhere.
std::vector<uint8_t> assembleGIF(int width, int height, const IndexedFrame& frame, int tableBits, int codeSize,
                                 const std::vector<uint8_t>& subBlocks) {
    const std::size_t tableSize = std::size_t{1} << tableBits;
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    out.reserve(64 + 3 * tableSize + subBlocks.size());
    putLittleEndian16(out, width);
    putLittleEndian16(out, height);
    out.push_back(static_cast<uint8_t>(0xF0 | (tableBits - 1)));
    out.push_back(0); // background index
    out.push_back(0); // aspect ratio
    for (std::size_t i = 0; i < tableSize; ++i) {
        const RGBColor color = i < frame.palette.size() ? frame.palette[i] : RGBColor{};
        out.insert(out.end(), {color.r, color.g, color.b});
    }
    if (frame.transparentIndex)
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, *frame.transparentIndex, 0x00});
    out.push_back(0x2C);
    putLittleEndian16(out, 0);
    putLittleEndian16(out, 0);
    putLittleEndian16(out, width);
    putLittleEndian16(out, height);
    out.push_back(0x00);
    out.push_back(static_cast<uint8_t>(codeSize));
    out.insert(out.end(), subBlocks.begin(), subBlocks.end());
    out.push_back(0x3B);
    return out;
}

} // namespace

std::vector<uint8_t> encodeDiff(const DiffFrame& in, DiffScratch& scratch) {
    if (!in.current || !in.previous || !in.shown || !*in.current || !*in.previous) throw MuxError::encoderFailed();
    const Image& canvas = *in.current;
    if (in.previous->width() != canvas.width() || in.previous->height() != canvas.height() || in.x < 0 ||
        in.y < 0 || in.width <= 0 || in.height <= 0 || in.width > 65535 || in.height > 65535 ||
        in.x + in.width > canvas.width() || in.y + in.height > canvas.height())
        throw MuxError::encoderFailed();
    const int tolerance = std::max(0, in.tolerance);
    const std::size_t width = static_cast<std::size_t>(in.width);
    const std::size_t count = width * static_cast<std::size_t>(in.height);
    const std::size_t canvasRowBytes = static_cast<std::size_t>(canvas.width()) * 4;
    // Where row y of the rectangle starts in the canvas-wide rows of `shown`.
    auto canvasOffset = [&](int y) {
        return static_cast<std::size_t>(in.y + y) * canvasRowBytes + static_cast<std::size_t>(in.x) * 4;
    };
    const Bands bands = bandsFor(in.width, in.height);

    const Image current = ChangedRegion::cropped(canvas, {in.x, in.y, in.width, in.height});
    // A pixel stays transparent where the frame does not draw it.
    const std::function<bool(int, int)> leftIn = [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const uint8_t* now = current.row(y);
            const uint8_t* before = in.previous->row(in.y + y) + in.x * 4;
            const uint8_t* shown = in.shown + canvasOffset(y);
            for (std::size_t x = 0; x < width * 4; x += 4)
                if (!isDrawn(now + x, before + x, shown + x, tolerance)) return true;
        }
        return false;
    };
    ChosenPalette chosen = choosePalette(current, bands, leftIn);
    IndexedFrame frame;
    frame.palette = std::move(chosen.palette);
    // The table of colours to draw with; the transparent entry, when there is one, goes after it.
    const std::vector<RGBColor> table = frame.palette;
    if (frame.palette.empty() || chosen.hasTransparent) {
        frame.transparentIndex = static_cast<uint8_t>(frame.palette.size());
        // Every pixel is transparent when nothing is left to draw: one black entry stands in.
        frame.palette.push_back({});
    }
    frame.indices = std::move(scratch.indices);
    frame.indices.resize(count);

    std::vector<uint8_t>& preferred = frame.indices;
    // Every entry of these is written below (or by the LZW writer), so stale contents from the
    // frame before do not matter.
    std::vector<RGBColor>& colors = scratch.colors;
    std::vector<int16_t>& slack = scratch.slack;
    std::vector<uint8_t>& mayBeTransparent = scratch.mayBeTransparent;
    std::vector<uint8_t>& anchor = scratch.anchor;
    colors.resize(count);
    slack.resize(count);
    mayBeTransparent.resize(count);
    anchor.resize(count);
    // How far a drawn colour may be from the pixel's: a changed pixel may be drawn with any table
    // colour within the tolerance, as near as leaving a pixel transparent may be; an unchanged
    // one only within half of it, since leaving it is usually nearer still.
    const auto unchangedSlack = static_cast<int16_t>(std::clamp(tolerance / 2, 0, 255));
    const auto changedSlack = static_cast<int16_t>(std::clamp(tolerance, 0, 255));
    // Each pixel's anchor for the LZW writer's search: a table entry near enough to its colour
    // that every entry it may be drawn with is within `reach` of the anchor.
    const int reach = 2 * changedSlack;
    auto squaredDistance = [](const RGBColor& a, const RGBColor& b) {
        const int dr = int(a.r) - int(b.r), dg = int(a.g) - int(b.g), db = int(a.b) - int(b.b);
        return dr * dr + dg * dg + db * db;
    };
    auto maxDifference = [](const RGBColor& a, const RGBColor& b) {
        return std::max({std::abs(int(a.r) - int(b.r)), std::abs(int(a.g) - int(b.g)), std::abs(int(a.b) - int(b.b))});
    };
    if (table.empty()) {
        std::fill(preferred.begin(), preferred.end(), *frame.transparentIndex);
        std::fill(slack.begin(), slack.end(), int16_t{-1});
        std::fill(mayBeTransparent.begin(), mayBeTransparent.end(), uint8_t{0});
        std::fill(anchor.begin(), anchor.end(), GIFLZWWriter::kNoAnchor);
        for (int y = 0; y < in.height; ++y) {
            const uint8_t* row = current.row(y);
            for (std::size_t x = 0; x < width; ++x)
                colors[static_cast<std::size_t>(y) * width + x] = RGBColor{row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
        }
    } else {
        // Each pixel is drawn or left by which is nearer to its colour: left where what the
        // viewer shows is within the tolerance and at least as near as the table's nearest entry
        // (or where the picture did not change). The LZW writer may take the other choice, or
        // another table colour, only where that is at most `margin` (squared distance) farther
        // from the pixel's colour than the better choice. What a drawn pixel looks like stays on
        // the screen for as long as the picture leaves it alone, which on a screen recording is
        // most of the time: at half the tolerance's square the extra error came to a quarter to
        // a half of a dB on sharp screen content, at 3/10 of it to a tenth.
        const int margin = changedSlack * changedSlack * 3 / 10;
        const std::optional<uint8_t> transparent = frame.transparentIndex;
        // Whole square roots below the largest limit, looked up: taken per pixel, the root was
        // most of this pass's time.
        std::vector<uint8_t> roots(static_cast<std::size_t>(changedSlack) * changedSlack);
        for (std::size_t x = 0; x < roots.size(); ++x)
            roots[x] = static_cast<uint8_t>(std::sqrt(static_cast<double>(x)));
        // `was`: what the viewer shows at the pixel; `changed`: whether the picture changed it.
        auto judgeChoice = [&](std::size_t i, uint8_t entry, const uint8_t* was, bool changed) {
            const int drawnError = squaredDistance(table[entry], colors[i]);
            const int keptError = squaredDistance(RGBColor{was[2], was[1], was[0]}, colors[i]);
            const bool withinTolerance = maxDifference(RGBColor{was[2], was[1], was[0]}, colors[i]) <= changedSlack;
            const bool keep = transparent && (!changed || (keptError <= drawnError && withinTolerance));
            const int allowed = (keep ? keptError : drawnError) + margin;
            preferred[i] = keep ? *transparent : entry;
            mayBeTransparent[i] = transparent && (keep || (keptError <= allowed && withinTolerance));
            const int limit = changed ? changedSlack : unchangedSlack;
            // Never more than keeps the nearest entry an anchor (GIFLZWWriter::Pixels): a pixel
            // without one costs the LZW writer a walk over every string it could join.
            const int root = allowed / 2 < limit * limit ? roots[static_cast<std::size_t>(allowed / 2)] : limit;
            const int pixelSlack = std::min({limit, root, reach - maxDifference(table[entry], colors[i])});
            slack[i] = static_cast<int16_t>(std::max(-1, pixelSlack));
            if (pixelSlack >= 0) anchor[i] = entry;
        };
        const NearestPaletteIndex shared(table);
        forEachBandPerThread(
            current, bands, [&] { return NearestPaletteIndex(shared); },
            [&](NearestPaletteIndex& nearest, int firstRow, int endRow) {
                for (int y = firstRow; y < endRow; ++y) {
                    const uint8_t* row = current.row(y);
                    const uint8_t* beforeRow = in.previous->row(in.y + y) + in.x * 4;
                    const uint8_t* shownRow = in.shown + canvasOffset(y);
                    const std::size_t first = static_cast<std::size_t>(y) * width;
                    for (std::size_t x = 0; x < width; ++x) {
                        const uint8_t* px = row + x * 4;
                        const uint8_t* before = beforeRow + x * 4;
                        const uint8_t* was = shownRow + x * 4;
                        const std::size_t i = first + x;
                        // Its stored colour drawn opaque, as a changed pixel is.
                        colors[i] = RGBColor{px[2], px[1], px[0]};
                        slack[i] = -1;
                        mayBeTransparent[i] = 0;
                        anchor[i] = GIFLZWWriter::kNoAnchor;
                        if (px[3] != 0) {
                            const bool changed = px[0] != before[0] || px[1] != before[1] || px[2] != before[2];
                            judgeChoice(i, nearest(colors[i]), was, changed);
                            continue;
                        }
                        const bool drawnInDiff = !transparent || isDrawn(px, before, was, tolerance);
                        // A pixel transparent in the picture itself stays so where the diff
                        // leaves it; where it changed, its stored colour is drawn.
                        if (!drawnInDiff) {
                            preferred[i] = *transparent;
                            mayBeTransparent[i] = 1;
                            continue;
                        }
                        preferred[i] = nearest(colors[i]);
                        slack[i] = changedSlack;
                        if (maxDifference(table[preferred[i]], colors[i]) + changedSlack <= reach)
                            anchor[i] = preferred[i];
                    }
                }
            });
    }

    int tableBits = 1;
    while ((std::size_t{1} << tableBits) < frame.palette.size())
        ++tableBits;
    const int codeSize = std::max(2, tableBits);
    std::vector<uint8_t>& written = scratch.written;
    const GIFLZWWriter::Pixels pixels{preferred, colors, slack, mayBeTransparent, table, frame.transparentIndex,
                                      anchor, reach};
    const std::vector<uint8_t> data = GIFLZWWriter::encodeInStretches(pixels, codeSize, written, scratch.dictionaries);

    std::vector<uint8_t> gif = assembleGIF(in.width, in.height, frame, tableBits, codeSize, data);
    // What the viewer shows from now: the table colour each drawn pixel was written as, nearest
    // or not. The next frame is diffed against it, so a pixel kept as unchanged is within the
    // tolerance of what is really shown.
    forEachBand(in.height, bands, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            uint8_t* out = in.shown + canvasOffset(y);
            const uint8_t* chosen = written.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x, out += 4) {
                if (frame.transparentIndex && chosen[x] == *frame.transparentIndex) continue;
                const RGBColor& color = table[chosen[x]];
                out[0] = color.b;
                out[1] = color.g;
                out[2] = color.r;
                out[3] = 255;
            }
        }
    });
    scratch.indices = std::move(frame.indices);
    return gif;
}

std::vector<uint8_t> encode(const Image& image) {
    IndexedFrame written;
    return encode(image, written);
}

std::vector<uint8_t> encode(const Image& image, IndexedFrame& written) {
    if (!image || image.width() > 65535 || image.height() > 65535) throw MuxError::encoderFailed();
    const IndexedPixels* form = image.indexed();
    const bool usableForm =
        form && !form->palette.empty() && form->palette.size() <= 256 &&
        form->indices.size() == static_cast<std::size_t>(image.width()) * image.height() &&
        *std::max_element(form->indices.begin(), form->indices.end()) < form->palette.size() &&
        (!form->transparentIndex || *form->transparentIndex < form->palette.size());
    written = usableForm ? fromIndexedForm(*form) : quantizeTrueColor(image);
    return writeGIF(image.width(), image.height(), written);
}

void drawShown(const Image& image, const IndexedFrame& frame, std::vector<uint8_t>& shown) {
    if (frame.indices.size() != static_cast<std::size_t>(image.width()) * image.height())
        throw MuxError::encoderFailed();
    const std::size_t width = static_cast<std::size_t>(image.width());
    // Drawn over a picture of the same size, a transparent pixel leaves what was shown there.
    const bool over = shown.size() == frame.indices.size() * 4;
    shown.resize(frame.indices.size() * 4);
    forEachBand(image, bandsFor(image), [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const uint8_t* in = image.row(y);
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                uint8_t* out = shown.data() + i * 4;
                const uint8_t index = frame.indices[i];
                if (frame.transparentIndex && index == *frame.transparentIndex) {
                    if (!over) std::copy_n(in + x * 4, 4, out);
                    continue;
                }
                const RGBColor& color = frame.palette[index];
                out[0] = color.b;
                out[1] = color.g;
                out[2] = color.r;
                out[3] = 255;
            }
        }
    });
}

} // namespace movlark::SingleImageGIFEncoder
