#include "Effects2Support.hpp"

#include "Processing/FauxBrowserChrome.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;
using Shown = FauxBrowserChrome::DisplayedURL;

} // namespace

void PrintTo(const FauxBrowserChrome::DisplayedURL& shown, std::ostream* os) {
    *os << "\"" << shown.text << "\"" << (shown.caret ? " with caret" : " without caret");
}

namespace MOVLARK_UNITY_ID {

TEST(FauxChromeStyle, RawValues) {
    EXPECT_EQ(rawValue(FauxChromeStyle::faux), "faux");
    EXPECT_EQ(rawValue(FauxChromeStyle::frameless), "none");
    EXPECT_EQ(fromRawValue<FauxChromeStyle>("faux"), FauxChromeStyle::faux);
    EXPECT_EQ(fromRawValue<FauxChromeStyle>("none"), FauxChromeStyle::frameless);
    EXPECT_EQ(fromRawValue<FauxChromeStyle>("frameless"), std::nullopt);
    EXPECT_EQ(fromRawValue<FauxChromeStyle>("Faux"), std::nullopt);
}

TEST(FauxBrowserChrome, TypingShowsCharactersAndABlinkingCaret) {
    // A four-character address typed from 1.0 s over 2.0 s.
    const FauxBrowserChrome chrome(FauxChromeStyle::faux, "static.example", 1, std::string("abcd"), 1.0, 2.0);
    struct Row {
        double t;
        Shown shown;
    } rows[] = {
        {0.5, {"", true}},   // before typing: only the caret
        {1.0, {"", true}},   // typing starts: nothing typed yet
        {1.25, {"", true}},  // still no character, caret on in the first half-second
        {1.5, {"a", false}}, // first character, caret off in the second half-second
        {2.0, {"ab", true}}, // two characters, caret on again
        {2.6, {"abc", false}},
        {2.99, {"abc", false}}, // floor(4 × 1.99 / 2) = 3 characters, fourth half-second
        {3.0, {"abcd", false}}, // done: whole address, no caret
        {10.0, {"abcd", false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        EXPECT_EQ(chrome.displayedURL(row.t), row.shown);
    }
}

TEST(FauxBrowserChrome, TypingCountsUserPerceivedCharacters) {
    // "é" as e + combining accent, a flag of two regional indicators, a family emoji joined by ZWJs.
    const std::string accented = "e\u0301", flag = "\U0001F1EB\U0001F1F7",
                      family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const FauxBrowserChrome chrome(FauxChromeStyle::faux, "", 1, accented + flag + family, 0, 3);
    EXPECT_EQ(chrome.displayedURL(1.0).text, accented);
    EXPECT_EQ(chrome.displayedURL(2.0).text, accented + flag);
    EXPECT_EQ(chrome.displayedURL(2.99).text, accented + flag);
    EXPECT_EQ(chrome.displayedURL(3.0).text, accented + flag + family);
}

TEST(FauxBrowserChrome, StaticAddressWithoutTyping) {
    const FauxBrowserChrome plain(FauxChromeStyle::faux, "example.com", 2);
    const FauxBrowserChrome zeroLength(FauxChromeStyle::faux, "example.com", 2, std::string("typed.com"), 1,
                                       0);
    for (double t : {0.0, 0.75, 5.0}) {
        EXPECT_EQ(plain.displayedURL(t), (Shown{"example.com", false}));
        EXPECT_EQ(zeroLength.displayedURL(t), (Shown{"example.com", false}));
    }
}

TEST(FauxBrowserChrome, BarAndFieldGeometryAtScaleTwo) {
    // The page's own header: its top two rows are blue.
    const Image frame = solidImage(400, 300, kWhite, [](Canvas& canvas) { canvas.fillRect({0, 298, 400, 2}, kBlue); });
    // An empty address: the field shows no text to get in the way of its colour.
    const auto out =
        FauxBrowserChrome(FauxChromeStyle::faux, "", 2).process({{frame, 0}, {frame, 0.1}}, {}, 10);
    ASSERT_EQ(out.size(), 2u);
    const Image& image = out[0].image;
    // The bar is put above the page, which keeps every row: the frame grows by 88 rows.
    EXPECT_EQ(image.width(), 400);
    ASSERT_EQ(image.height(), 300 + 88);
    for (int y = 0; y < 300; y += 1)
        ASSERT_TRUE(near(pixel(image, 140, 88 + y), y < 2 ? kBlue : kWhite)) << "page row " << y;
    EXPECT_DOUBLE_EQ(out[1].delay, 0.1);
    EXPECT_EQ(out[1].sourceTimestamp, 0.1);

    // The bar is 88 pixels high; between the buttons (up to x = 111) and the field (from x = 168).
    for (int y : {0, 17, 87})
        EXPECT_TRUE(near(pixel(image, 140, y), FauxBrowserChrome::kBarColor)) << "row " << y;
    // Buttons of radius 11 centred on row 44 at x = 28, 64 and 100.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(pixel(image, 28 + 36 * i, 44), FauxBrowserChrome::kButtonColors[i]));
    // Field: x 168 … 368, 52 pixels high centred on the bar (rows 18 … 69), corner radius 26.
    for (auto [x, y] : {std::pair{300, 18}, {300, 69}, {194, 44}, {355, 44}})
        EXPECT_TRUE(near(pixel(image, x, y), FauxBrowserChrome::kFieldColor, 2)) << x << ", " << y;
    for (auto [x, y] : {std::pair{300, 17}, {300, 70}, {169, 19}, {366, 68}, {369, 44}})
        EXPECT_TRUE(near(pixel(image, x, y), FauxBrowserChrome::kBarColor)) << x << ", " << y;
}

TEST(FauxBrowserChrome, AddressTextSitsInTheField) {
    const Image frame = solidImage(600, 200, kWhite);
    const auto out = FauxBrowserChrome(FauxChromeStyle::faux, "HHHH", 1).process({{frame, 0}}, {}, 10);
    const auto isText = [](const test::RGBA& p) { return p.r > 150 && p.g > 150 && p.b > 150; };
    const test::InkBox ink = test::inkBox(out[0].image, isText, 0, 43);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.left, 84 + 12, 2) << "from the field's left edge plus 12";
    // Baseline 5 below the field's middle (row 22 from the top): "H" ends on it.
    EXPECT_NEAR(ink.bottom, 22 + 5 - 1, 1)
        << "ink " << ink.left << "…" << ink.right << ", " << ink.top << "…" << ink.bottom;
}

TEST(FauxBrowserChrome, NarrowFramesAndFramelessStyle) {
    // 190 pixels at scale 2 is narrower than 100 points: bar and buttons, no field.
    const Image narrow = solidImage(190, 120, kWhite);
    const auto out =
        FauxBrowserChrome(FauxChromeStyle::faux, "example.com", 2).process({{narrow, 0}}, {}, 10);
    EXPECT_TRUE(near(pixel(out[0].image, 180, 44), FauxBrowserChrome::kBarColor));
    EXPECT_TRUE(near(pixel(out[0].image, 28, 44), FauxBrowserChrome::kButtonColors[0]));

    // Between 100 and 126 points wide the field is narrower than it is high: it becomes a capsule.
    const Image capsule = solidImage(220, 120, kWhite);
    const auto small = FauxBrowserChrome(FauxChromeStyle::faux, "", 2).process({{capsule, 0}}, {}, 10);
    EXPECT_TRUE(near(pixel(small[0].image, 178, 44), FauxBrowserChrome::kFieldColor));

    const auto passed =
        FauxBrowserChrome(FauxChromeStyle::frameless, "example.com", 2).process({{narrow, 0}}, {}, 20);
    EXPECT_TRUE(passed[0].image.sharesStorageWith(narrow));
    EXPECT_DOUBLE_EQ(passed[0].delay, 0.05);
}

} // namespace
} // namespace movlark
