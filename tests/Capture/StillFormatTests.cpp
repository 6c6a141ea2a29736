/*
 * Checks the still formats' names and parsing, the exact error texts, and the way stills go to
 * disk and come back. The write test sends one small solid image through each format, reads it
 * again with StillCapture::loadImage, and then provokes write and load failures. The error texts
 * are compared word for word, so a change of wording in the library has to be made here too.
 */
#include "Capture/RegionRecorderError.hpp"
#include "Capture/StillCapture.hpp"
#include "Capture/StillCaptureError.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(StillFormat, RawValuesExtensionsAndStrictParsing) {
    EXPECT_EQ(rawValue(StillFormat::png), "png");
    EXPECT_EQ(fileExtension(StillFormat::png), "png");
    EXPECT_EQ(rawValue(StillFormat::jpeg), "jpeg");
    // For JPEG the raw value and the file extension differ: "jpeg" names the format and "jpg" ends
    // the file name.
    EXPECT_EQ(fileExtension(StillFormat::jpeg), "jpg");
    EXPECT_EQ(allStillFormats[0], StillFormat::png);
    EXPECT_EQ(stillFormatFromRawValue("jpeg"), StillFormat::jpeg);
    EXPECT_EQ(stillFormatFromRawValue("png"), StillFormat::png);
    // Parsing takes the exact lower-case raw value. Even "jpg", the extension the library itself
    // uses, gives nullopt.
    for (const char* text : {"JPEG", "jpg", "PNG", "", "gif"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(stillFormatFromRawValue(text), std::nullopt);
    }
}

TEST(StillFormat, ErrorTexts) {
    EXPECT_STREQ(StillCaptureError::encodingFailed(StillFormat::png).what(),
                 "Could not encode the image as png.");
    EXPECT_STREQ(StillCaptureError::encodingFailed(StillFormat::jpeg).what(),
                 "Could not encode the image as jpeg.");
    EXPECT_STREQ(StillCaptureError::captureFailed("the 'x' went away").what(),
                 "Screen capture failed: the 'x' went away");
    EXPECT_STREQ(RegionRecorderError().what(), "No display found containing the specified region.");
}

TEST(StillCapture, WritesReadsAndReportsFileErrors) {
    // The channels are in BGRA order, so blue is 200 and red is 50. With values this far apart, a
    // swap of red and blue on the way to disk and back cannot pass the checks below.
    Image image = test::solidBGRA(6, 4, {200, 100, 50, 255});
    auto dir = test::makeTempDir();

    for (StillFormat format : allStillFormats) {
        SCOPED_TRACE(std::string(rawValue(format)));
        auto path = dir / ("still." + std::string(fileExtension(format)));
        StillCapture::write(image, path, format, 0.9);
        Image back = StillCapture::loadImage(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back.width(), 6);
        EXPECT_EQ(back.height(), 4);
        auto p = back.pixelBGRA(3, 2);
        // The tolerance of 6 leaves room for JPEG loss. A swapped channel would be off by 150.
        EXPECT_NEAR(p[0], 200, 6);
        EXPECT_NEAR(p[2], 50, 6);

        try {
            StillCapture::write(image, dir / "no-such-folder" / path.filename(), format, 0.9);
            // ADD_FAILURE records the problem and carries on, where FAIL would return from the
            // test and leave the remaining formats untried.
            ADD_FAILURE() << "writing into a missing folder succeeded";
        } catch (const StillCaptureError& error) {
            EXPECT_EQ(error.kind(), StillCaptureError::Kind::writeFailed);
            EXPECT_EQ(error.format(), format);
            // The message names the format by its raw value, so the JPEG case says "jpeg" although
            // the file ends in ".jpg". It also gives the folder, not the full file path, and ends
            // with the system's text for a missing path.
            EXPECT_EQ(error.description(), "Could not write the " + std::string(rawValue(format)) +
                                               " image: could not create a file in " +
                                               (dir / "no-such-folder").string() +
                                               ": No such file or directory");
        }
    }

    // A GIF (here one our muxer wrote) loads as its first image.
    auto gif = dir / "still.gif";
    // The second frame is transparent, so loading it in place of the first would miss the blue
    // value of 200 checked below.
    std::vector<ProcessedFrame> frames{{image, 0.1, std::nullopt}, {Image::transparent(6, 4), 0.1, std::nullopt}};
    SequenceEncoder::encode(frames, OutputFormat::gif, gif, 0, PaletteStrategy::auto_, false, std::nullopt);
    Image first = StillCapture::loadImage(gif);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.width(), 6);
    EXPECT_NEAR(first.pixelBGRA(3, 2)[0], 200, 6);

    auto notAnImage = dir / "notes.txt";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the file is loaded.
    std::ofstream(notAnImage) << "plain words";
    // A file that holds no image and a file that does not exist must fail alike, with the same
    // kind and a message that gives the file name without its folder.
    for (const auto& path : {notAnImage, dir / "missing.png"}) {
        SCOPED_TRACE(path.string());
        try {
            StillCapture::loadImage(path);
            ADD_FAILURE() << "loading succeeded";
        } catch (const StillCaptureError& error) {
            EXPECT_EQ(error.kind(), StillCaptureError::Kind::captureFailed);
            EXPECT_EQ(error.description(),
                      "Screen capture failed: could not read an image from " + path.filename().string());
        }
    }
}

} // namespace
} // namespace movlark
