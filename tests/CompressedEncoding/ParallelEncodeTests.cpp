#include "EncoderTestSupport.hpp"
#include "GIFReading.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/Muxing/GIFByteLayout.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"
#include "Encoding/NearestPaletteIndex.hpp"
#include "Platform/ImageCodec.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::Bytes;

// A picture with a screen's mix: flat panels, a band of text-like strokes in several colours and
// a moving gradient, so a frame has far more than 256 colours once JPEG has been through it.
Image screenLike(int width, int height, int frame) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            uint8_t r = 30, g = 32, b = 40; // terminal background
            if (x < width / 4) {
                r = 236, g = 238, b = 242; // side panel
            } else if (y > height / 2) {
                const int u = (x + 3 * frame) & 255, v = (y * 2 + frame) & 255;
                r = static_cast<uint8_t>(u), g = static_cast<uint8_t>(v), b = static_cast<uint8_t>((u + v) / 2);
            } else if (((x / 3 + y / 5 + frame) % 7) == 0) {
                static constexpr uint8_t ink[4][3] = {{220, 80, 80}, {90, 200, 110}, {240, 200, 60}, {120, 160, 250}};
                const auto& c = ink[(y / 12) % 4];
                r = c[0], g = c[1], b = c[2];
            }
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    return Image::adopt(width, height, std::move(pixels));
}

std::vector<Bytes> jpegBlobs(int count, int width, int height) {
    std::vector<Bytes> blobs;
    for (int i = 0; i < count; ++i)
        blobs.push_back(ImageCodec::encodeJPEG(screenLike(width, height, i), 0.85).value());
    return blobs;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Counts the blobs read and how far reading ran ahead of the frames taken.
class CountingStore : public CompressedFrameStore {
public:
    explicit CountingStore(std::vector<Bytes> blobs) : blobs_(std::move(blobs)) {}
    int64_t count() const override { return static_cast<int64_t>(blobs_.size()); }
    std::vector<uint8_t> data(int64_t index) const override {
        const int read = ++reads;
        // Reads run on several threads at once: a plain load and store could lower the maximum.
        const int ahead = read - taken.load();
        for (int seen = maxAhead.load(); ahead > seen && !maxAhead.compare_exchange_weak(seen, ahead);) {
        }
        if (index == failIndex) throw std::runtime_error("bad sector");
        return blobs_.at(static_cast<std::size_t>(index));
    }
    mutable std::atomic<int> reads{0};
    mutable std::atomic<int> maxAhead{0};
    std::atomic<int> taken{0};
    int64_t failIndex = -1;

private:
    std::vector<Bytes> blobs_;
};

// The window hands out every listed blob in list order, never holds more than its depth, and
// reports a blob's read error at that blob's place; junk decodes to a null image.
TEST(DecodeAheadWindow, InOrderBoundedAndErrorsInPlace) {
    std::vector<Bytes> blobs;
    for (int i = 0; i < 40; ++i)
        blobs.push_back(test::pngBlob({static_cast<uint8_t>(i * 6), 0, 0}, 4, 3));
    blobs[7] = {'j', 'u', 'n', 'k'};
    struct Row {
        const char* name;
        std::vector<int64_t> indexes;
        std::size_t depth;
        int64_t failIndex;
    };
    std::vector<int64_t> everyOne(40), backwards;
    for (int i = 0; i < 40; ++i)
        everyOne[static_cast<std::size_t>(i)] = i;
    for (int i = 39; i >= 0; i -= 3)
        backwards.push_back(i);
    backwards.push_back(39); // the same blob again
    const Row rows[] = {{"every blob, depth 4", everyOne, 4, -1},
                        {"every blob, depth 1", everyOne, 1, -1},
                        {"backwards with a repeat", backwards, 3, -1},
                        {"a read error midway", everyOne, 6, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountingStore store(blobs);
        store.failIndex = row.failIndex;
        DecodeAheadWindow window(store, row.indexes, row.depth);
        for (int64_t index : row.indexes) {
            if (index == row.failIndex) {
                EXPECT_THROW(window.next(), std::runtime_error);
                break;
            }
            const Image image = window.next();
            ++store.taken;
            if (index == 7) {
                EXPECT_FALSE(image);
                continue;
            }
            ASSERT_TRUE(image);
            EXPECT_EQ(image.row(0)[2], static_cast<uint8_t>(index * 6));
        }
        // (One more than the depth: the window counts a frame as taken just before this test
        // does.)
        EXPECT_LE(store.maxAhead.load(), static_cast<int>(row.depth) + 1);
    }
}

// Once the task is cancelled the window stops reading, and a frame it never read reports the
// cancellation rather than leaving its consumer waiting.
TEST(DecodeAheadWindow, CancellationStopsTheReading) {
    std::vector<Bytes> blobs(200, test::pngBlob({1, 2, 3}, 4, 3));
    CountingStore store(blobs);
    std::stop_source stop;
    const CurrentTask::Scope task(stop.get_token());
    std::vector<int64_t> indexes(200);
    for (int i = 0; i < 200; ++i)
        indexes[static_cast<std::size_t>(i)] = i;
    DecodeAheadWindow window(store, indexes, 8);
    EXPECT_TRUE(window.next());
    stop.request_stop();
    bool cancelled = false;
    for (int i = 1; i < 200 && !cancelled; ++i) {
        try {
            window.next();
        } catch (const CancellationError&) {
            cancelled = true;
        }
    }
    EXPECT_TRUE(cancelled);
    EXPECT_LT(store.reads.load(), 40);
}

// Holds every read but the first until the test opens the gate, so a batch can be cancelled with
// reads under way, reads not yet started, and its first frame already taken.
class GatedStore : public CompressedFrameStore {
public:
    explicit GatedStore(std::vector<Bytes> blobs) : blobs_(std::move(blobs)) {}
    int64_t count() const override { return static_cast<int64_t>(blobs_.size()); }
    std::vector<uint8_t> data(int64_t index) const override {
        if (index != 0) {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        }
        return blobs_.at(static_cast<std::size_t>(index));
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::vector<Bytes> blobs_;
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// A batch cancelled after its consumer took some of it: the frames read before the cancellation
// come out in order, every later one reports the cancellation, and the window never files the
// cancellation under a frame already handed out (which would be a later frame's slot).
TEST(DecodeAheadWindow, CancellationMidBatchKeepsThePositions) {
    // Wider than the pool, so some of the first batch's reads have not started when it is cancelled.
    const std::size_t depth = 4 * std::max(1u, std::thread::hardware_concurrency()) + 8;
    const std::size_t total = 3 * depth;
    std::vector<Bytes> blobs;
    for (std::size_t i = 0; i < total; ++i)
        blobs.push_back(test::pngBlob({static_cast<uint8_t>(i), 0, 0}, 4, 3));
    GatedStore store(blobs);
    std::stop_source stop;
    const CurrentTask::Scope task(stop.get_token());
    std::vector<int64_t> indexes(total);
    for (std::size_t i = 0; i < total; ++i)
        indexes[i] = static_cast<int64_t>(i);
    DecodeAheadWindow window(store, indexes, depth);
    const Image first = window.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.row(0)[2], 0);
    stop.request_stop();
    store.open();
    bool cancelled = false;
    for (std::size_t position = 1; position < total; ++position) {
        SCOPED_TRACE(position);
        try {
            const Image image = window.next();
            EXPECT_FALSE(cancelled) << "a frame after the cancellation";
            ASSERT_TRUE(image);
            EXPECT_EQ(image.row(0)[2], static_cast<uint8_t>(position));
        } catch (const CancellationError&) {
            cancelled = true;
        }
    }
    EXPECT_TRUE(cancelled);
}

// The recording path decodes ahead on the pool; what it writes must be exactly what the muxer
// writes when it is given the same decoded frames one by one on a single thread.
TEST(ParallelEncode, RecordingPathWritesTheSameBytesAsASerialMux) {
    const std::vector<Bytes> blobs = jpegBlobs(24, 160, 96);
    const struct {
        const char* name;
        OutputFormat format;
        bool diffing;
    } rows[] = {{"GIF", OutputFormat::gif, false},
                {"GIF with diffing", OutputFormat::gif, true},
                {"APNG", OutputFormat::apng, false},
                {"WebP", OutputFormat::webp, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = test::makeTempDir() / ("out." + std::string(fileExtension(row.format)));
        ASSERT_TRUE(GIFEncoder::encodeCompressed(blobs, 10, 0, row.diffing, false, row.format, out));

        auto sink = std::make_shared<MemoryByteSink>();
        auto muxer = GIFEncoder::makeMuxer(row.format, sink, 0, row.diffing, GIFEncoder::kCompressedDiffTolerance,
                                           WebPAnimationEncoder::Quality::defaultQuality());
        for (const Bytes& blob : blobs)
            muxer->append(ImageCodec::decodeFirstImage(blob), 0.1);
        muxer->finish();
        EXPECT_EQ(readFile(out), sink->takeData());
    }
}

// A frame's colour scan runs in bands of rows on several threads; the table must still list the
// colours in the order they first appear in the whole frame, and a frame whose bands each fit a
// table but which does not as a whole must not be written as if it did.
TEST(ParallelEncode, FrameTableIsTheSameAsOneRasterScan) {
    const int width = 64, height = 2048; // many bands whatever the number of cores
    auto colorOf = [](int k) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(k & 255), static_cast<uint8_t>(k >> 1),
                                      static_cast<uint8_t>((k * 7) & 255)};
    };
    struct Row {
        const char* name;
        int colors;            // colour k first appears at row k * height / colors, last first
        bool transparentAtEnd; // the very last pixel fully transparent
        std::size_t expectedEntries;
        bool exact;
    };
    const Row rows[] = {{"250 colours, table in order of appearance", 250, false, 250, true},
                        {"256 colours fit without transparency", 256, false, 256, true},
                        {"256 colours and a transparent pixel do not fit", 256, true, 256, false},
                        {"300 colours over many bands do not fit", 300, false, 256, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            // Colours appear from the bottom up, so the first colour of the frame lives in the
            // last band.
            const int k = (height - 1 - y) * row.colors / height;
            for (int x = 0; x < width; ++x) {
                const auto c = colorOf(k);
                uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
            }
        }
        if (row.transparentAtEnd) std::fill_n(pixels.end() - 4, 4, uint8_t{0});
        const Image image = Image::adopt(width, height, std::move(pixels));
        const GIFFrameLayout layout = GIFByteLayout::parseSingleFrame(SingleImageGIFEncoder::encode(image));
        EXPECT_EQ(layout.transparentFlag, row.transparentAtEnd);
        // The first colour seen in raster order is the one of the top row: the last k.
        if (row.exact) {
            for (int i = 0; i < row.colors; ++i) {
                const auto c = colorOf(row.colors - 1 - i);
                const uint8_t* entry = layout.colorTable.data() + static_cast<std::size_t>(i) * 3;
                ASSERT_EQ((std::array<uint8_t, 3>{entry[0], entry[1], entry[2]}), c) << "entry " << i;
            }
        } else {
            std::set<std::array<uint8_t, 3>> table;
            for (std::size_t i = 0; i + 2 < layout.colorTable.size(); i += 3)
                table.insert({layout.colorTable[i], layout.colorTable[i + 1], layout.colorTable[i + 2]});
            int missing = 0;
            for (int k = 0; k < row.colors; ++k)
                missing += table.count(colorOf(k)) == 0;
            EXPECT_GT(missing, 0) << "a reduced table cannot hold every colour";
        }
        EXPECT_LE(layout.colorTable.size() / 3, std::size_t{256});
        EXPECT_GE(layout.colorTable.size() / 3, row.expectedEntries);
    }
}

// The grid in front of the nearest-colour search only narrows where it looks: every answer is the
// linear search's (smallest squared distance, lowest index on ties), from any copy on any thread.
TEST(NearestPaletteIndex, AgreesWithTheLinearSearch) {
    auto linear = [](const std::vector<RGBColor>& palette, RGBColor c) {
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < static_cast<int>(std::min<std::size_t>(palette.size(), 256)); ++i) {
            const int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) best = i, bestDistance = d;
        }
        return static_cast<uint8_t>(best);
    };
    std::mt19937 random(7);
    auto any = [&] { return static_cast<uint8_t>(random() & 255); };
    struct Row {
        const char* name;
        std::vector<RGBColor> palette;
    };
    std::vector<Row> rows;
    {
        std::vector<RGBColor> spread, greys, clustered, repeated;
        for (int i = 0; i < 256; ++i)
            spread.push_back({any(), any(), any()});
        for (int i = 0; i < 256; ++i)
            greys.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
        for (int i = 0; i < 200; ++i)
            clustered.push_back({static_cast<uint8_t>(30 + i % 5), static_cast<uint8_t>(32 + i % 3),
                                 static_cast<uint8_t>(40 + i % 7)});
        for (int i = 0; i < 300; ++i) // more than a table holds: only the first 256 count
            repeated.push_back(i % 2 ? RGBColor{0, 0, 0} : RGBColor{static_cast<uint8_t>(i), 9, 9});
        rows.push_back({"random", spread});
        rows.push_back({"greys", greys});
        rows.push_back({"one tight cluster with duplicates", clustered});
        rows.push_back({"equal entries and an oversized table", repeated});
        rows.push_back({"one entry", {{31, 32, 33}}});
        // Entries on both sides of a cell border, equally far from the colours between them.
        rows.push_back({"ties across cell borders", {{40, 0, 0}, {24, 0, 0}, {31, 0, 0}, {33, 0, 0}, {64, 64, 64}}});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NearestPaletteIndex shared(row.palette);
        std::vector<std::thread> threads;
        std::mutex mutex;
        int mismatches = 0;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                NearestPaletteIndex nearest(shared);
                std::mt19937 local(static_cast<unsigned>(t));
                int bad = 0;
                for (int i = 0; i < 40000; ++i) {
                    // Half anywhere, half on cell borders where candidate lists are tightest.
                    const uint32_t v = local();
                    RGBColor c{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
                    if (i % 2) c.r = static_cast<uint8_t>((c.r & 0xE0) | ((v >> 24) & 1 ? 31 : 0));
                    bad += nearest(c) != linear(row.palette, c);
                }
                const std::lock_guard lock(mutex);
                mismatches += bad;
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
} // namespace movlark
