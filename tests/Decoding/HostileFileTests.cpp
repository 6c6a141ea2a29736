#include "Decoding/GIFDecoder.hpp"
#include "Decoding/MovieReader.hpp"
#include "Decoding/VideoDecoderError.hpp"

#include "CraftedFiles/CraftedImageFiles.hpp"
#include "support/GIFFixtureWriter.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Platform/AnimatedImageSource.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::GIFFixture;
using test::solidGIFImage;
using CraftedImageFiles::tinyGIF;
using CraftedImageFiles::webpAnimation;
using Kind = GIFDecoder::DecodingError::Kind;

// Files crafted to break the decoder rather than damaged by accident: sizes chosen to exhaust
// memory or time, images placed where the compositor does not expect them.

std::vector<std::array<uint8_t, 3>> twoColors() {
    return {{0, 0, 0}, {255, 255, 255}};
}

GIFDecoder::DecodingError decodeError(const std::vector<uint8_t>& bytes) {
    try {
        GIFDecoder::decode(std::span<const uint8_t>(bytes));
    } catch (const GIFDecoder::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded without an error";
    return GIFDecoder::DecodingError::noFrames();
}

// How much this process's peak resident memory grew while `work` ran (each test runs in a
// process of its own, so an earlier peak does not hide this one).
template <typename Work> long peakGrowthKiB(Work work) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    work();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss;
}

// An image wholly outside the canvas covers nothing; restoring "what was under it" must then
// copy nothing, whichever image it is.
TEST(GIFDecoder, ImagesOutsideTheCanvasWithRestoreDisposal) {
    struct Row {
        const char* name;
        int left, top;
    };
    for (const Row& row : {Row{"right of it", 10, 0}, Row{"below it", 0, 10}, Row{"far off", 60000, 60000},
                           Row{"at its edge", 4, 4}}) {
        SCOPED_TRACE(row.name);
        GIFFixture f{4, 4, twoColors()};
        auto outside = solidGIFImage(row.left, row.top, 2, 2, 1);
        outside.disposal = 3;
        auto inside = solidGIFImage(0, 0, 4, 4, 1);
        inside.disposal = 3;
        f.images = {outside, outside, inside, outside, inside};
        GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(f.bytes()));
        ASSERT_EQ(file.frameCount(), 5u);
        // The inside image restores the empty canvas when the next image comes.
        for (std::size_t i : {0u, 1u, 3u}) {
            const uint8_t* pixels = file.frames[i].image.bytes();
            EXPECT_EQ(std::count(pixels, pixels + 4 * 4 * 4, 0), 4 * 4 * 4) << "frame " << i;
        }
        for (std::size_t i : {2u, 4u}) {
            const uint8_t* pixels = file.frames[i].image.bytes();
            EXPECT_EQ(std::count(pixels, pixels + 4 * 4 * 4, 255), 4 * 4 * 4) << "frame " << i;
        }
    }
}

// A few dozen bytes must not commit gigabytes: a canvas or an image over the picture limit is
// refused as invalid data before anything is allocated for it.
TEST(GIFDecoder, TinyFilesDeclaringHugePicturesAreRefused) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"a GIF screen of 23170 squared", tinyGIF(23170, 23170, 1, 1)},
        {"a GIF screen of 65309 x 8201", tinyGIF(65309, 8201, 16, 16)},
        {"a GIF image of 65535 squared on a 1-wide screen", tinyGIF(1, 65535, 65535, 65535)},
        {"a GIF image sized by a screen of 0", tinyGIF(0, 0, 20000, 20000)},
        {"a WebP canvas of 16384 squared", webpAnimation(16384, 16384, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const long growth =
            peakGrowthKiB([&] { EXPECT_EQ(decodeError(row.bytes).kind(), Kind::invalidData); });
        EXPECT_LT(growth, 64 * 1024);
    }
}

// The frame limit is checked on the count the file declares, before any frame is walked: a few
// megabytes of frames are refused at once rather than counted one by one.
TEST(GIFDecoder, WebPFrameCountIsCheckedFirst) {
    const std::vector<uint8_t> three = webpAnimation(2, 2, 3);
    GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(three));
    ASSERT_EQ(file.frameCount(), 3u);
    EXPECT_EQ(file.pixelWidth, 2);
    EXPECT_DOUBLE_EQ(file.frames[2].delay, 0.1);

    for (unsigned frames : {2001u, 100000u}) {
        SCOPED_TRACE(frames);
        GIFDecoder::DecodingError error = decodeError(webpAnimation(1, 1, frames));
        EXPECT_EQ(error.kind(), Kind::tooManyFrames);
        EXPECT_EQ(error.frameCount(), frames);
    }
}

// Expanding LZW data costs time for every pixel of an image's full width, seen or not: each
// image's work must fit the budget, the whole file's an allowance unless its images stay about
// the canvas's size, and rows below the canvas are not decoded.
TEST(GIFDecoder, DecodingWorkIsBudgeted) {
    auto fixture = [](int screenWidth, int screenHeight, std::vector<test::GIFFixtureImage> images) {
        GIFFixture f{screenWidth, screenHeight, twoColors()};
        f.images = std::move(images);
        return f.bytes();
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t budget;
        std::size_t frames; // 0: refused
        uint64_t fileWork = GIFDecoder::Options{}.fileWorkPixels;
    } rows[] = {
        {"a 1000-wide image on a 1-wide canvas", fixture(1, 100, {solidGIFImage(0, 0, 1000, 100, 1)}),
         PictureLimit::maxBytes, 1},
        {"the same within 100 pixels of work", fixture(1, 100, {solidGIFImage(0, 0, 1000, 100, 1)}), 100 * 4,
         0},
        {"rows below the canvas cost nothing", fixture(100, 1, {solidGIFImage(0, 0, 100, 1000, 1)}), 100 * 4,
         1},
        {"an image wholly below the canvas",
         fixture(100, 1, {solidGIFImage(0, 0, 100, 1, 1), solidGIFImage(0, 5, 1000, 1000, 1)}), 2 * 400, 2},
        {"each image within the budget, all of them over it",
         fixture(100, 1, std::vector<test::GIFFixtureImage>(50, solidGIFImage(0, 0, 100, 1, 1))), 100 * 4,
         50},
        // Images of 1000 pixels on a 10-pixel canvas, each within the budget: the whole file's
        // work counts once it is beyond the allowance and two canvases per image.
        {"wide images within the file's allowance",
         fixture(1, 10, std::vector<test::GIFFixtureImage>(40, solidGIFImage(0, 0, 100, 10, 1))),
         PictureLimit::maxBytes, 40, 50000},
        {"wide images beyond it",
         fixture(1, 10, std::vector<test::GIFFixtureImage>(60, solidGIFImage(0, 0, 100, 10, 1))),
         PictureLimit::maxBytes, 0, 50000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            GIFFile file =
                GIFDecoder::decode(std::span<const uint8_t>(row.bytes),
                                   {.memoryBudgetBytes = row.budget, .fileWorkPixels = row.fileWork});
            EXPECT_EQ(file.frameCount(), row.frames);
            for (std::size_t i = 0; i < file.frameCount(); ++i)
                EXPECT_TRUE(file.frames.image(i));
        } catch (const GIFDecoder::DecodingError& error) {
            EXPECT_EQ(row.frames, 0u) << error.description();
            EXPECT_EQ(error.kind(), Kind::invalidData);
        }
    }
}

// Frames are not held all at once, so their number no longer counts against the budget: 600
// frames of a 1280×720 canvas (2.2 GB if they were all held) open, and the last one reads.
// (Peak memory is measured by bench/frame_list, without the sanitizers' quarantine.)
TEST(GIFDecoder, ManyLargeFramesOpen) {
    GIFFixture f{1280, 720, twoColors()};
    f.images.assign(600, solidGIFImage(0, 0, 4, 4, 1));
    f.images.front() = solidGIFImage(0, 0, 1280, 1, 1);
    const std::vector<uint8_t> bytes = f.bytes();
    GIFFile file = GIFDecoder::decode(std::span<const uint8_t>(bytes));
    EXPECT_EQ(file.frameCount(), 600u);
    const Image last = file.frames.image(599);
    ASSERT_TRUE(last);
    EXPECT_EQ(last.width(), 1280);
    EXPECT_EQ(last.pixelBGRA(3, 3), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(last.pixelBGRA(1000, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(last.pixelBGRA(100, 100), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// PNG chunks in file order: length, type, data, CRC.
void appendChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
}

std::vector<uint8_t> pngSignatureAndHeader() {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const uint8_t header[13] = {0, 0, 0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0};
    appendChunk(bytes, "IHDR", header);
    return bytes;
}

// A PNG's chunks before its image data are walked up to a bound: past it the file shows
// nothing, and says so, rather than be walked to its end (millions of empty chunks and no image
// took a gigabyte's walk). A still's chunks after its image data play no part.
TEST(AnimatedImageSource, APNGOfTooManyChunksBeforeItsImageDataShowsNothingAndSaysWhy) {
    // 16 × 16 opaque white: each row a filter byte and 64 bytes of colour.
    std::vector<uint8_t> rows(16 * 65, 255);
    for (std::size_t row = 0; row < 16; ++row)
        rows[row * 65] = 0;
    std::vector<uint8_t> data(compressBound(static_cast<uLong>(rows.size())));
    uLongf dataSize = static_cast<uLongf>(data.size());
    ASSERT_EQ(compress(data.data(), &dataSize, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    data.resize(dataSize);
    const auto png = [&](std::size_t emptyBefore, std::size_t emptyAfter) {
        std::vector<uint8_t> bytes = pngSignatureAndHeader();
        for (std::size_t i = 0; i < emptyBefore; ++i)
            appendChunk(bytes, "teXt", {});
        appendChunk(bytes, "IDAT", data);
        for (std::size_t i = 0; i < emptyAfter; ++i)
            appendChunk(bytes, "teXt", {});
        appendChunk(bytes, "IEND", {});
        return bytes;
    };
    for (const auto& [before, after] : {std::pair<std::size_t, std::size_t>{0, 0}, {99'999, 0}, {0, 300'000}}) {
        SCOPED_TRACE(std::to_string(before) + " chunks before, " + std::to_string(after) + " after");
        const std::vector<uint8_t> bytes = png(before, after);
        const std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(bytes);
        ASSERT_TRUE(source);
        const Image image = source->imageAt(0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image.pixelBGRA(15, 15), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    }
    const std::vector<uint8_t> bytes = png(100'000, 0);
    const std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(bytes);
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->imageAt(0));
    EXPECT_EQ(source->whyImageFails(0), "it holds more than 100000 chunks before its image data");
}

// A large file that starts as an image and goes wrong right after is refused at the first bad
// block: what the refusal costs does not grow with the file (sparse files: no disk either).
TEST(GIFDecoder, LargeFilesDamagedEarlyAreRefusedAtTheirFirstBadBlock) {
    const std::vector<uint8_t> png = pngSignatureAndHeader();
    const struct Row {
        const char* name;
        std::vector<uint8_t> head;
    } rows[] = {
        {"PNG signature, then zeros", {png.begin(), png.begin() + 8}},
        {"PNG header chunk, then zeros", png},
        {"PNG header chunk, then a chunk longer than the file", [&] {
             std::vector<uint8_t> bytes = png;
             bytes.insert(bytes.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
             return bytes;
         }()},
        {"GIF89a with a valid header, then zeros", {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0}},
        {"JPEG signature, then zeros", {0xFF, 0xD8, 0xFF}},
        {"WebP signature, then zeros", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}},
        {"JPEG start of image, then a segment that runs past the file", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0}},
    };
    const std::filesystem::path folder = test::makeTempDir("damaged-early");
    for (const Row& row : rows) {
        for (const std::uintmax_t size : {std::uintmax_t{100} << 20, std::uintmax_t{1000} << 20}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(size >> 20) + " MiB");
            const std::filesystem::path path = folder / "damaged";
            test::writeFileBytes(path, row.head);
            std::filesystem::resize_file(path, size);
            const long grownKiB = peakGrowthKiB([&] {
                try {
                    GIFDecoder::decode(path);
                    ADD_FAILURE() << "decoded";
                } catch (const GIFDecoder::DecodingError& error) {
                    EXPECT_TRUE(error.kind() == Kind::invalidData || error.kind() == Kind::noFrames)
                        << error.description();
                }
                // The library's readers (metadata, thumbnails) open it the same way.
                const std::optional<FileContents> contents = AnimatedImageSource::readFile(path, kMaxFileBytes);
                ASSERT_TRUE(contents);
                EXPECT_TRUE(contents->mapped());
                const std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*contents);
                EXPECT_TRUE(!source || source->count() == 0 || !source->imageAt(0));
                // Nor is it a movie, which a thumbnail asks for next: refused by its first bytes.
                try {
                    MovieReader reader(path);
                    ADD_FAILURE() << "opened as a movie";
                } catch (const VideoDecoderError& error) {
                    EXPECT_EQ(error.kind(), VideoDecoderError::Kind::readFailed);
                    EXPECT_EQ(error.description(),
                              "Could not read damaged: not a movie file (it starts as no MP4, MOV, Matroska, "
                              "WebM or AVI file does)");
                }
            });
            EXPECT_LT(grownKiB, 64 * 1024);
            std::filesystem::remove(path);
        }
    }
}

// A movie container's signature followed by zeros holds no movie: the container's own reader
// finds that at once, whatever the file's size, and a cancelled task stops it before it reads.
TEST(MovieReader, ContainersOfZerosAreRefusedAtOnceAndACancelIsHeard) {
    const struct Row {
        const char* name;
        std::vector<uint8_t> head;
    } rows[] = {
        {"a file type box", {0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'}},
        // Read whole by the demuxer: refused by its size.
        {"a file type box as long as the file", {0, 0, 0, 0, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}},
        {"a file type box of 256 MiB", {0x10, 0, 0, 0, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}},
        {"older QuickTime", {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 0}},
        {"Matroska", {0x1A, 0x45, 0xDF, 0xA3}},
        {"AVI and its header list",
         {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T', 0, 0, 0, 0, 'h', 'd', 'r', 'l'}},
        // Without it the demuxer would look for one eight bytes at a time.
        {"AVI, then zeros", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}},
    };
    const std::filesystem::path path = test::makeTempDir("movie-zeros") / "zeros";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::writeFileBytes(path, row.head);
        std::filesystem::resize_file(path, std::uintmax_t{1000} << 20);
        const long grownKiB = peakGrowthKiB([&] {
            EXPECT_THROW(MovieReader reader(path), VideoDecoderError);
            EXPECT_FALSE(MovieReader::isMovieFile(path));
        });
        EXPECT_LT(grownKiB, 64 * 1024);

        std::stop_source cancelled;
        cancelled.request_stop();
        const CurrentTask::Scope scope(cancelled.get_token());
        EXPECT_THROW(MovieReader reader(path), CancellationError);
    }
}

// A file can declare an image in a dozen bytes, and a record of one takes a few dozen: a file of
// millions of tiny images is refused at the first image past the limit, neither counted to its
// end nor kept, by the decoder and by any reader that opens its source.
TEST(GIFDecoder, FilesOfMillionsOfTinyImagesStopAtTheLimit) {
    constexpr std::size_t kImages = std::size_t{1} << 21;
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    const uint8_t image[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0}; // 1 × 1, no data
    for (std::size_t i = 0; i < kImages; ++i) gif.insert(gif.end(), std::begin(image), std::end(image));
    gif.push_back(0x3B);

    std::vector<uint8_t> png = pngSignatureAndHeader();
    const uint8_t control[8] = {0, 0x20, 0, 0, 0, 0, 0, 0}; // 2^21 frames, looping
    appendChunk(png, "acTL", control);
    appendChunk(png, "IDAT", {}); // image data first, as in any PNG: the frames follow it
    uint8_t frame[26] = {};
    frame[7] = frame[11] = 16; // 16 × 16 at 0, 0
    for (std::size_t i = 0; i < kImages; ++i) appendChunk(png, "fcTL", frame);
    appendChunk(png, "IEND", {});

    const std::filesystem::path folder = test::makeTempDir("tiny-images");
    for (const auto& [name, bytes] : {std::pair{"tiny.gif", &gif}, std::pair{"tiny.png", &png}}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / name;
        test::writeFileBytes(path, *bytes);
        const long grownKiB = peakGrowthKiB([&] {
            try {
                GIFDecoder::decode(path);
                ADD_FAILURE() << "decoded";
            } catch (const GIFDecoder::DecodingError& error) {
                EXPECT_EQ(error.kind(), Kind::tooManyFrames);
                EXPECT_EQ(error.frameCount(), GIFDecoder::maxFrameCount + 1);
                EXPECT_EQ(error.description(), "GIF has too many frames (more than 2000). Maximum allowed is 2000.");
            }
        });
        EXPECT_LT(grownKiB, static_cast<long>(bytes->size() / 1024) + 16 * 1024);

        // Any bound: the walk ends at the first image past it, which is counted as undecodable.
        for (std::size_t bound : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            SCOPED_TRACE(bound);
            AnimatedImageSource::Options options;
            options.maxImages = bound;
            const std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*bytes, options);
            ASSERT_TRUE(source);
            EXPECT_EQ(source->count(), bound + 1);
            EXPECT_FALSE(source->imageAt(bound));
        }
        std::filesystem::remove(path);
    }
}

// A mapped file reads as the same bytes held in memory would: the same frames come out.
TEST(GIFDecoder, ALargeFileDecodesFromItsMappingAsFromMemory) {
    GIFFixture f{8, 8, twoColors()};
    f.images.push_back(solidGIFImage(0, 0, 8, 8, 1));
    f.images.push_back(solidGIFImage(2, 2, 4, 4, 0));
    const std::vector<uint8_t> bytes = f.bytes();
    const std::filesystem::path path = test::makeTempDir("mapped") / "padded.gif";
    test::writeFileBytes(path, bytes);
    std::filesystem::resize_file(path, FileContents::kMapFromBytes + 1); // zeros after the trailer
    const GIFFile mapped = GIFDecoder::decode(path);
    const GIFFile held = GIFDecoder::decode(std::span<const uint8_t>(bytes));
    ASSERT_EQ(mapped.frameCount(), 2u);
    EXPECT_EQ(mapped.fileSize, static_cast<int64_t>(FileContents::kMapFromBytes + 1));
    for (std::size_t i = 0; i < 2; ++i) {
        const Image a = mapped.frames.image(i), b = held.frames.image(i);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a.byteCount(), b.byteCount());
        EXPECT_TRUE(std::equal(a.bytes(), a.bytes() + a.byteCount(), b.bytes())) << i;
    }
}

// A file of many tiny chunks takes a while to walk: a cancelled task stops in the walk.
TEST(GIFDecoder, TheChunkWalkAnswersACancel) {
    std::vector<uint8_t> bytes = pngSignatureAndHeader();
    for (int i = 0; i < (1 << 17); ++i) appendChunk(bytes, "tEXt", {});
    appendChunk(bytes, "IEND", {});
    std::stop_source stop;
    stop.request_stop();
    {
        const CurrentTask::Scope task(stop.get_token());
        EXPECT_THROW(GIFDecoder::decode(std::span<const uint8_t>(bytes)), CancellationError);
    }
    // Not cancelled, the same walk ends at the end: a PNG without image data.
    EXPECT_EQ(decodeError(bytes).kind(), Kind::noFrames);
}

} // namespace
} // namespace movlark
