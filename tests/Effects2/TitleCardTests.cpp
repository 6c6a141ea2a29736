/*
 * Checks title card rendering: parsing the colour text, the number and timing of frames, and where
 * the text lands. The layout cases draw the title in red and the subtitle in green on black, so
 * the ink of each can be found by colour alone. The measured ink edges are then compared with
 * positions computed from Canvas::measureText, using the same fonts and sizes as the card.
 */
#include "Effects2Support.hpp"

#include "Processing/TitleCardRenderer.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

// Red must be strong and green weak, so faint edge pixels over black are left out, and no pixel
// can pass both this and isSubtitleInk.
bool isTitleInk(const RGBA& p) {
    return p.r > 128 && p.g < 64;
}
bool isSubtitleInk(const RGBA& p) {
    return p.g > 128 && p.r < 64;
}

TEST(TitleCard, ParseHexColor) {
    const Color ink{26 / 255.0, 26 / 255.0, 46 / 255.0, 1};
    // Exactly six characters must remain after trimming and dropping one #, or the result is
    // black. Digits are then read up to the first other character: "12zz34" gives 0x12, which
    // lands in blue, and "12345é" gives 0x012345.
    struct Row {
        const char* name;
        const char* text;
        Color expected;
    } rows[] = {
        {"with #", "#1a1a2e", ink},
        {"without #", "1a1a2e", ink},
        {"upper case", "1A1A2E", ink},
        {"surrounding blanks and a newline", "  #1a1a2e\n", ink},
        {"three digits", "#fff", kBlack},
        {"empty", "", kBlack},
        {"eight digits", "#1a1a2e00", kBlack},
        {"two # signs", "##1a1a2e", kBlack},
        {"digits as far as they reach", "12zz34", {0, 0, 0x12 / 255.0, 1}},
        {"no leading digit", "zz1234", kBlack},
        {"non-breaking spaces trimmed", "\u00a0#ffffff\u00a0", {1, 1, 1, 1}},
        // Six user-perceived characters, more bytes: its length counts characters.
        {"accented letter counts once", "12345\u00e9", {0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TitleCardRenderer::parseHexColor(row.text), row.expected);
    }
}

TEST(TitleCard, FrameCountAndSharedPicture) {
    // 2.5 s × 30 = 75 frames. They share one picture, so a long card costs no extra pixel memory
    // per frame.
    const auto frames = TitleCardRenderer::renderFrames("Movlark", std::string("Screen demos"), 2.5, 30, 1280,
                                                        720, kBlack, kRed, kGreen, 64);
    ASSERT_EQ(frames.size(), 75u);
    for (const ProcessedFrame& frame : frames) {
        EXPECT_TRUE(frame.image.sharesStorageWith(frames.front().image));
        EXPECT_DOUBLE_EQ(frame.delay, 1.0 / 30);
        EXPECT_FALSE(frame.sourceTimestamp);
    }
    EXPECT_EQ(frames.front().image.width(), 1280);
    EXPECT_EQ(frames.front().image.height(), 720);
    EXPECT_TRUE(near(pixel(frames.front().image, 0, 0), kBlack));

    // The count is duration × fps, truncated, with a minimum of 1: 0.99 × 10 = 9.9 gives 9 and
    // 0.01 × 30 = 0.3 gives 1. A duration that isn't finite or a frame rate of 0 gives no frames
    // at all.
    struct Row {
        const char* name;
        double duration;
        int fps;
        std::size_t count;
    } rows[] = {
        {"a very short card still has one frame", 0.01, 30, 1},
        {"truncated, not rounded", 0.99, 10, 9},
        {"zero length", 0, 30, 1},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 30, 0},
        {"infinite", std::numeric_limits<double>::infinity(), 30, 0},
        {"frame rate below 1", 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TitleCardRenderer::renderFrames("T", std::nullopt, row.duration, row.fps, 64, 32, kBlack,
                                                  kRed, kGreen, 12)
                      .size(),
                  row.count);
    }
    EXPECT_TRUE(
        TitleCardRenderer::renderFrames("T", std::nullopt, 1, 30, 0, 32, kBlack, kRed, kGreen, 12).empty())
        << "no picture, no frames";
}

TEST(TitleCard, TitleCentredAcrossAndSubtitleAtTheGapBelowIt) {
    const int W = 1280, H = 720;
    const double fontSize = 72;
    // "H" has no part below the baseline, so the lowest ink row can stand for the baseline.
    const std::string title = "HHHHHH", subtitle = "HHHH";
    const auto frames =
        TitleCardRenderer::renderFrames(title, subtitle, 1, 30, W, H, kBlack, kRed, kGreen, fontSize);
    ASSERT_FALSE(frames.empty());
    const Image& card = frames.front().image;

    const test::InkBox titleInk = inkBox(card, isTitleInk);
    const test::InkBox subtitleInk = inkBox(card, isSubtitleInk);
    ASSERT_FALSE(titleInk.empty());
    ASSERT_FALSE(subtitleInk.empty());
    // Side bearings of "H" are nearly symmetric, so the ink is centred as the advance box is.
    EXPECT_NEAR(titleInk.left, W - 1 - titleInk.right, 4);
    EXPECT_NEAR(subtitleInk.left, W - 1 - subtitleInk.right, 4);
    EXPECT_LT(titleInk.bottom, subtitleInk.top) << "the subtitle lies below the title";

    // "H" sits on its baseline: the ink bottoms are the baselines, 20 + the subtitle line's height apart.
    const TextMetrics subtitleLine =
        Canvas::measureText(subtitle, {"HelveticaNeue", fontSize / 2, std::nullopt});
    EXPECT_NEAR(subtitleInk.bottom - titleInk.bottom, TitleCardRenderer::kSubtitleGap + subtitleLine.height,
                2);

    // The block (title line over gap over subtitle line) is placed from the card's middle.
    const TextMetrics titleLine = Canvas::measureText(title, {"HelveticaNeue-Bold", fontSize, std::nullopt});
    const double block = titleLine.height + subtitleLine.height + TitleCardRenderer::kSubtitleGap;
    // Measured up from the bottom. With line heights of 80 and 40 and a gap of 20 the block is
    // 140, its top is at (140 + 720) / 2 = 430, and the title line ends at 350; the descent then
    // leads to the baseline. H − baselineUp turns this into a row counted from the top.
    const double baselineUp = (block + H) / 2 - titleLine.height - titleLine.descent;
    EXPECT_NEAR(titleInk.bottom, H - baselineUp, 2);
}

TEST(TitleCard, TitleAloneSitsAtTheMiddle) {
    const int W = 640, H = 360;
    const auto frames =
        TitleCardRenderer::renderFrames("HHH", std::nullopt, 1, 30, W, H, kBlack, kRed, kGreen, 48);
    ASSERT_FALSE(frames.empty());
    const test::InkBox ink = inkBox(frames.front().image, isTitleInk);
    ASSERT_FALSE(ink.empty());
    const TextMetrics line = Canvas::measureText("HHH", {"HelveticaNeue-Bold", 48, std::nullopt});
    const double baselineUp = (H - line.height) / 2 - line.descent;
    EXPECT_NEAR(ink.bottom, H - baselineUp, 2);
    EXPECT_NEAR(ink.left, W - 1 - ink.right, 4);
    // A subtitle colour is passed in, but without a subtitle nothing may be drawn in it.
    EXPECT_TRUE(inkBox(frames.front().image, isSubtitleInk).empty());
}

} // namespace
} // namespace movlark
