#include "Decoding/GIFDecoder.hpp"

#include "CraftedFiles/CraftedImageFiles.hpp"
#include "support/GIFFixtureWriter.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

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

} // namespace
} // namespace movlark
