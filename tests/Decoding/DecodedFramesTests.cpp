#include "Decoding/DecodedFrames.hpp"
#include "Decoding/GIFDecoder.hpp"

#include "Encoding/Muxing/PNGChunkLayout.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::GIFFixture;
using test::GIFFixtureImage;
using test::solidGIFImage;

// Frames read on demand must be the pictures a plain front-to-back pass draws, whatever order
// they are asked in: that pass is the reference here.
std::vector<Image> drawnInOrder(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(bytes);
    std::vector<Image> pictures;
    for (std::size_t i = 0; i < source->count(); ++i)
        pictures.push_back(source->imageAt(i));
    return pictures;
}

bool samePixels(const Image& a, const Image& b) {
    if (!a || !b || a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
    return true;
}

DecodedFrames& decodedFrames(const GIFFile& file) {
    return const_cast<DecodedFrames&>(dynamic_cast<const DecodedFrames&>(*file.frames.source()));
}

// Snapshots close together, nothing decoded behind the test's back: every read is the test's.
GIFDecoder::Options closeSnapshots(std::size_t interval = 4) {
    GIFDecoder::Options options;
    options.frames.snapshotInterval = interval;
    options.frames.readAheadFrames = 0;
    options.frames.indexInBackground = false;
    return options;
}

// 40 images on a 24×16 canvas that keep the compositor busy: partial images at moving
// positions, disposals 0 to 3, transparent pixels, a local palette.
std::vector<uint8_t> busyGIF() {
    GIFFixture fixture{24, 16, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    for (int i = 0; i < 40; ++i) {
        const int width = 4 + i % 9, height = 3 + i % 7;
        GIFFixtureImage image = solidGIFImage((i * 5) % 20, (i * 3) % 13, width, height, 0);
        for (int p = 0; p < width * height; ++p)
            image.indices[p] = static_cast<uint8_t>((p + i) % 5);
        image.disposal = i % 4;
        if (i % 3 != 0) image.transparentIndex = static_cast<uint8_t>(i % 5);
        if (i % 11 == 5)
            image.localPalette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}, {9, 9, 9}};
        fixture.images.push_back(image);
    }
    fixture.images[0] = solidGIFImage(0, 0, 24, 16, 3);
    return fixture.bytes();
}

// An APNG of 30 frames built chunk by chunk around PNGs of our own encoder, so every dispose
// (none, background, previous) and blend (source, over) operation occurs, over partly
// transparent pixels.
std::vector<uint8_t> busyAPNG() {
    const int canvasWidth = 20, canvasHeight = 14, frames = 30;
    auto pictureOf = [](int width, int height, int seed) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t p = 0; p < pixels.size(); p += 4) {
            const uint8_t alpha = static_cast<uint8_t>((p / 4 + seed) % 3 == 0 ? 255 : 60 * (seed % 4));
            // Premultiplied: no colour above the alpha.
            pixels[p] = static_cast<uint8_t>((seed * 37 + p) % 256 * alpha / 255);
            pixels[p + 1] = static_cast<uint8_t>((seed * 11) % 256 * alpha / 255);
            pixels[p + 2] = static_cast<uint8_t>((p * 7) % 256 * alpha / 255);
            pixels[p + 3] = alpha;
        }
        return Image::adopt(width, height, std::move(pixels));
    };
    auto u32 = [](std::vector<uint8_t>& out, uint32_t value) {
        auto bytes = PNGChunkLayout::bigEndian(value);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    auto append = [](std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> chunk = PNGChunkLayout::encode(type, payload);
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    std::vector<uint8_t> out(PNGChunkLayout::signature.begin(), PNGChunkLayout::signature.end());
    uint32_t sequence = 0;
    for (int i = 0; i < frames; ++i) {
        const int width = i == 0 ? canvasWidth : 3 + i % 11;
        const int height = i == 0 ? canvasHeight : 2 + i % 9;
        const int x = i == 0 ? 0 : (i * 7) % (canvasWidth - width + 1);
        const int y = i == 0 ? 0 : (i * 5) % (canvasHeight - height + 1);
        std::vector<PNGChunk> chunks =
            PNGChunkLayout::parse(*ImageCodec::encodePNG(pictureOf(width, height, i)));
        EXPECT_EQ(PNGChunkLayout::colorType(chunks.front().payload), 6); // every frame RGBA
        if (i == 0) {
            std::vector<uint8_t> header = chunks.front().payload;
            append(out, "IHDR", header);
            std::vector<uint8_t> control;
            u32(control, frames);
            u32(control, 0);
            append(out, "acTL", control);
        }
        std::vector<uint8_t> control;
        u32(control, sequence++);
        u32(control, width);
        u32(control, height);
        u32(control, x);
        u32(control, y);
        control.insert(control.end(), {0, static_cast<uint8_t>(i + 1), 0, 100});
        control.push_back(static_cast<uint8_t>(i % 3));              // dispose
        control.push_back(static_cast<uint8_t>(i == 0 ? 0 : i % 2)); // blend
        append(out, "fcTL", control);
        for (const PNGChunk& chunk : chunks) {
            if (chunk.type != "IDAT") continue;
            if (i == 0) {
                append(out, "IDAT", chunk.payload);
            } else {
                std::vector<uint8_t> data;
                u32(data, sequence++);
                data.insert(data.end(), chunk.payload.begin(), chunk.payload.end());
                append(out, "fdAT", data);
            }
        }
    }
    append(out, "IEND", {});
    return out;
}

std::vector<uint8_t> webpOf(const fs::path& dir) {
    test::requireProgram("ffmpeg", "ffmpeg");
    test::requireProgram("gif2webp", "webp");
    test::runChecked({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=10", "-t", "3",
                      (dir / "w.gif").string()});
    test::runChecked(
        {"gif2webp", "-quiet", "-mixed", (dir / "w.gif").string(), "-o", (dir / "w.webp").string()});
    return test::readFileBytes(dir / "w.webp");
}

// Forwards, backwards, shuffled, and jumps across snapshot stretches in both directions: every
// frame equals the picture drawn in order, for GIF and APNG (which restore snapshots) and WebP
// (which starts over).
TEST(DecodedFrames, AnyReadingOrderGivesTheFramesDrawnInOrder) {
    const fs::path dir = test::makeTempDir();
    const struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool snapshots;
    } rows[] = {{"GIF", busyGIF(), true}, {"APNG", busyAPNG(), true}, {"WebP", webpOf(dir), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Image> reference = drawnInOrder(row.bytes);
        const std::size_t count = reference.size();
        ASSERT_GE(count, 30u);
        ASSERT_TRUE(std::all_of(reference.begin(), reference.end(), [](const Image& i) { return bool(i); }));

        std::vector<std::size_t> backwards(count), shuffled(count), jumps;
        for (std::size_t i = 0; i < count; ++i)
            backwards[i] = shuffled[i] = count - 1 - i;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (std::size_t i : {0, 29, 3, 17, 16, 15, 28, 4, 5, 6, 1, 27})
            jumps.push_back(i);
        for (const auto& order : {backwards, shuffled, jumps}) {
            GIFDecoder::Options options = closeSnapshots();
            options.frames.cacheBytes = 0; // every read decodes
            GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(row.bytes), options);
            ASSERT_EQ(file.frameCount(), count);
            for (std::size_t i : order)
                ASSERT_TRUE(samePixels(file.frames.image(i), reference[i])) << "frame " << i;
            const DecodedFrames::Statistics statistics = decodedFrames(file).statistics();
            EXPECT_EQ(statistics.restores > 0, row.snapshots);
        }
    }
}

// Frames that fail show the frame before them; frames before the first good one show it. The
// count stays what the file declares, whichever order the frames are read in.
TEST(DecodedFrames, FailingFramesRepeatTheFrameBefore) {
    GIFFixture fixture{6, 4, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}}};
    for (int i = 0; i < 20; ++i)
        fixture.images.push_back(solidGIFImage(i % 3, 0, 3, 4, static_cast<uint8_t>(i % 3)));
    GIFFixtureImage broken = solidGIFImage(0, 0, 6, 4, 1);
    broken.rawCodes = {256, 400, 257};
    for (int i : {0, 1, 7, 8, 9, 19})
        fixture.images[i] = broken;
    const std::vector<uint8_t> bytes = fixture.bytes();
    const std::vector<Image> drawn = drawnInOrder(bytes);
    // Which good frame each one shows.
    const std::vector<std::size_t> shows = {2,  2,  2,  3,  4,  5,  6,  6,  6,  6,
                                            10, 11, 12, 13, 14, 15, 16, 17, 18, 18};
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "read backwards" : "read forwards");
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes), closeSnapshots(3));
        ASSERT_EQ(file.frameCount(), 20u);
        EXPECT_EQ(file.pixelWidth, 6);
        for (std::size_t k = 0; k < 20; ++k) {
            const std::size_t i = backwards ? 19 - k : k;
            ASSERT_TRUE(samePixels(file.frames.image(i), drawn[shows[i]])) << "frame " << i;
        }
    }
}

TEST(DecodedFrames, ConcurrentReadersGetTheRightFrames) {
    const std::vector<uint8_t> bytes = busyGIF();
    const std::vector<Image> reference = drawnInOrder(bytes);
    GIFDecoder::Options options;
    options.frames.snapshotInterval = 4;
    options.frames.cacheBytes = 24 * 16 * 4 * 5; // five pictures: most reads decode
    GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes), options);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int n = 0; n < 150; ++n) {
                // Half of the readers play forward in runs, half jump around.
                const std::size_t i = t % 2 ? random() % 40 : (n + 10 * t) % 40;
                if (!samePixels(file.frames.image(i), reference[i])) ++wrong;
                file.frames.prefetch((i + 7) % 40);
                (void)file.frames.cachedImage((i + 1) % 40);
            }
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

// The cache keeps the most recently read pictures within its bytes; snapshots stay within
// theirs by spacing out.
TEST(DecodedFrames, CacheAndSnapshotsStayWithinTheirLimits) {
    const std::vector<uint8_t> bytes = busyGIF();
    const std::vector<Image> reference = drawnInOrder(bytes);
    const uint64_t picture = 24 * 16 * 4;
    GIFDecoder::Options options = closeSnapshots(2);
    uint64_t allSnapshots = 0;
    {
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes), options);
        (void)file.frames.image(39);
        allSnapshots = decodedFrames(file).statistics().snapshotBytes;
        ASSERT_GT(allSnapshots, 0u);
    }
    options.frames.cacheBytes = 3 * picture;
    options.frames.snapshotBytes = allSnapshots / 3;
    GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes), options);
    const FrameList& frames = file.frames;
    for (std::size_t i = 40; i-- > 0;)
        ASSERT_TRUE(samePixels(frames.image(i), reference[i])) << i;

    DecodedFrames::Statistics statistics = decodedFrames(file).statistics();
    EXPECT_EQ(statistics.cachedFrames, 3u);
    EXPECT_LE(statistics.cachedBytes, 3 * picture);
    for (std::size_t i : {0u, 1u, 2u})
        EXPECT_TRUE(samePixels(frames.cachedImage(i), reference[i])) << i;
    for (std::size_t i : {3u, 20u, 39u})
        EXPECT_FALSE(frames.cachedImage(i)) << i;
    EXPECT_GT(statistics.snapshots, 0u);
    EXPECT_LE(statistics.snapshotBytes, options.frames.snapshotBytes);
    EXPECT_GE(statistics.snapshotInterval, 4u);

    // Reading a cached frame again decodes nothing; an evicted one decodes.
    const std::size_t decodes = statistics.decodes;
    (void)frames.image(1);
    EXPECT_EQ(decodedFrames(file).statistics().decodes, decodes);
    ASSERT_TRUE(samePixels(frames.image(21), reference[21]));
    EXPECT_GT(decodedFrames(file).statistics().decodes, decodes);
    for (std::size_t i = 0; i < 40; ++i)
        ASSERT_TRUE(samePixels(frames.image(i), reference[i])) << i;
}

// A reader going forward through a file longer than the cache keeps only the frame before the
// one it reads: the frames it dropped decode the same when it goes back for them. A file the cache
// holds whole keeps every frame, so a second pass (a player looping) decodes nothing.
TEST(DecodedFrames, ForwardReaderKeepsFewFramesBehindItUnlessTheFileFits) {
    const std::vector<uint8_t> bytes = busyGIF();
    const std::vector<Image> reference = drawnInOrder(bytes);
    const uint64_t picture = 24 * 16 * 4;
    struct Case {
        const char* name;
        uint64_t cacheBytes;
        std::size_t cachedAfterPass;
    };
    for (const Case& row : {Case{"longer than the cache", 20 * picture, 2}, Case{"fits whole", 40 * picture, 40}}) {
        SCOPED_TRACE(row.name);
        GIFDecoder::Options options = closeSnapshots();
        options.frames.cacheBytes = row.cacheBytes;
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes), options);
        for (std::size_t i = 0; i < 40; ++i)
            ASSERT_TRUE(samePixels(file.frames.image(i), reference[i])) << i;
        DecodedFrames::Statistics statistics = decodedFrames(file).statistics();
        EXPECT_EQ(statistics.cachedFrames, row.cachedAfterPass);
        EXPECT_TRUE(samePixels(file.frames.cachedImage(38), reference[38]));

        const std::size_t decodes = statistics.decodes;
        for (std::size_t i = 0; i < 40; ++i)
            ASSERT_TRUE(samePixels(file.frames.image(i), reference[i])) << "again: " << i;
        for (std::size_t i = 40; i-- > 0;)
            ASSERT_TRUE(samePixels(file.frames.image(i), reference[i])) << "backwards: " << i;
        if (row.cachedAfterPass == 40) EXPECT_EQ(decodedFrames(file).statistics().decodes, decodes);
        else EXPECT_GT(decodedFrames(file).statistics().decodes, decodes);
    }
}

// The file's bytes are read once: cutting it short or rewriting it after opening changes no
// frame, and the caller's buffer may go as soon as decode() returns.
TEST(DecodedFrames, FramesDoNotDependOnTheFileOrBufferAfterOpening) {
    const fs::path dir = test::makeTempDir();
    const std::vector<uint8_t> bytes = busyGIF();
    const std::vector<Image> reference = drawnInOrder(bytes);
    test::writeFileBytes(dir / "a.gif", bytes);
    GIFFile fromFile = GIFDecoder::decode(dir / "a.gif", closeSnapshots());
    fs::resize_file(dir / "a.gif", 20);
    test::writeFileBytes(dir / "a.gif", std::vector<uint8_t>(bytes.size(), 0x2C));

    auto buffer = std::make_unique<std::vector<uint8_t>>(bytes);
    GIFFile fromBytes = GIFDecoder::decode(std::span<const uint8_t>(*buffer), closeSnapshots());
    std::fill(buffer->begin(), buffer->end(), 0xFF);
    buffer.reset();

    for (std::size_t i = 40; i-- > 0;) {
        ASSERT_TRUE(samePixels(fromFile.frames.image(i), reference[i])) << i;
        ASSERT_TRUE(samePixels(fromBytes.frames.image(i), reference[i])) << i;
    }
}

// A reader moving forward one frame at a time finds the next frames decoded ahead of it.
TEST(DecodedFrames, SequentialReadingDecodesAhead) {
    const std::vector<uint8_t> bytes = busyGIF();
    const std::vector<Image> reference = drawnInOrder(bytes);
    GIFDecoder::Options options;
    options.frames.readAheadFrames = 4;
    options.frames.indexInBackground = false;
    GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes), options);
    (void)file.frames.image(9);
    (void)file.frames.image(10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!file.frames.cachedImage(14) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (std::size_t i = 11; i <= 14; ++i)
        EXPECT_TRUE(samePixels(file.frames.cachedImage(i), reference[i])) << i;

    // A hint does the same for a frame of the caller's choosing.
    file.frames.prefetch(30);
    while (!file.frames.cachedImage(30) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(samePixels(file.frames.cachedImage(30), reference[30]));
}

// Passes every call to a real source and notes, in counters that outlive it, each call made to
// it and each still running: what the frames do with their source after they are gone.
class WatchedSource final : public AnimatedImageSource {
public:
    struct Counters {
        std::atomic<int> calls{0};
        std::atomic<int> running{0};
    };
    WatchedSource(std::unique_ptr<AnimatedImageSource> inner, std::shared_ptr<Counters> counters)
        : inner_(std::move(inner)), counters_(std::move(counters)) {}

    AnimatedImageFormat format() const override { return inner_->format(); }
    std::int64_t canvasWidth() const override { return inner_->canvasWidth(); }
    std::int64_t canvasHeight() const override { return inner_->canvasHeight(); }
    std::size_t count() const override { return inner_->count(); }
    Image imageAt(std::size_t index) override {
        Call call(*counters_);
        return inner_->imageAt(index);
    }
    std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const override {
        return inner_->propertiesAt(index);
    }
    std::size_t nextImage() const override { return inner_->nextImage(); }
    bool reachesWithoutRewind(std::size_t index) const override { return inner_->reachesWithoutRewind(index); }
    void drawUpTo(std::size_t next) override {
        Call call(*counters_);
        inner_->drawUpTo(next);
    }
    void saveState(std::vector<std::uint8_t>& state) const override { inner_->saveState(state); }
    bool restoreState(std::span<const std::uint8_t> state) override {
        Call call(*counters_);
        return inner_->restoreState(state);
    }

private:
    struct Call {
        explicit Call(Counters& c) : counters(c) {
            counters.calls.fetch_add(1);
            counters.running.fetch_add(1);
            // Long enough that a destruction often lands in the middle of a call.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        ~Call() { counters.running.fetch_sub(1); }
        Counters& counters;
    };
    std::unique_ptr<AnimatedImageSource> inner_;
    std::shared_ptr<Counters> counters_;
};

// The frames may go while the background thread decodes ahead or walks the file, and the last
// holder may be another thread: once the destruction returns, no decode is running and none
// starts afterwards (the sanitizers see any use after free on the way).
TEST(DecodedFrames, DestroyedWhileDecodingAheadStopsEveryDecode) {
    GIFFixture fixture{200, 150, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}}};
    for (int i = 0; i < 120; ++i)
        fixture.images.push_back(solidGIFImage(i % 50, i % 40, 150, 110, static_cast<uint8_t>(i % 3)));
    const auto bytes = std::make_shared<const std::vector<uint8_t>>(fixture.bytes());
    int backgroundWorkSeen = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto counters = std::make_shared<WatchedSource::Counters>();
        auto source = std::make_unique<WatchedSource>(AnimatedImageSource::open(*bytes), counters);
        std::vector<double> delays(source->count(), 0.1);
        auto frames = std::make_shared<DecodedFrames>(bytes, std::move(source), std::move(delays),
                                                      DecodedFrames::Limits{});
        ASSERT_TRUE(frames->open());
        const int callsBefore = counters->calls.load();
        if (round % 3 == 0) {
            (void)frames->frame(1);
            (void)frames->frame(2); // forward: decodes ahead
        } else if (round % 3 == 1) {
            frames->prefetch(100);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(60 + round)); // walking the file
        }
        // Wait for the background thread to be at work, so that the destruction meets it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (counters->calls.load() <= callsBefore + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (counters->calls.load() > callsBefore + 3) ++backgroundWorkSeen;

        std::thread last([held = std::move(frames)]() mutable { held.reset(); });
        last.join();
        EXPECT_EQ(counters->running.load(), 0) << "a decode still running after the frames went";
        const int callsAtDestruction = counters->calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(counters->calls.load(), callsAtDestruction) << "a decode started after the frames went";
    }
    // Otherwise the rounds above met no background work and checked nothing.
    EXPECT_GT(backgroundWorkSeen, 6);
}

} // namespace
} // namespace movlark
