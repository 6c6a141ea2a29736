/*
 * Checks the parsers that turn option text into a size, a colour or a fit mode. Bad sizes throw a
 * SizeSpecError that carries the reason and the caller's text, while bad colours and unknown fit
 * modes give an empty result, so the tests catch the first and test the others for emptiness.
 */
#include "Processing/FitMode.hpp"
#include "Processing/HexColor.hpp"
#include "Processing/SizeSpec.hpp"
#include "Processing/SizeSpecError.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(SizeSpec, ParsesWidthAndHeight) {
    struct Row {
        const char* text;
        int64_t width, height;
    } rows[] = {
        {"1320x2868", 1320, 2868},
        {"1320X2868", 1320, 2868},
        {"+640x480", 640, 480},
        {"640x+480", 640, 480},
        {"1x1", 1, 1},
        {"007x010", 7, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SizeSpec::parse(row.text), (SizeSpec{row.width, row.height}));
    }
}

// The form is judged before the value: text that does not read as two whole numbers is malformed,
// and only numbers that were read can be non-positive. So "-0x-0" is non-positive because both
// sides read as zero, while a number too large for 64 bits is malformed.
TEST(SizeSpec, RejectsTextWithTheMessageQuotingIt) {
    struct Row {
        std::string text;
        SizeSpecError::Case expected;
    } rows[] = {
        {"640x", SizeSpecError::Case::malformed},
        {"x480", SizeSpecError::Case::malformed},
        {"640xx480", SizeSpecError::Case::malformed},
        {"640*480", SizeSpecError::Case::malformed},
        {"640.5x480", SizeSpecError::Case::malformed},
        {" 640x480", SizeSpecError::Case::malformed},
        {"640x480 ", SizeSpecError::Case::malformed},
        {"", SizeSpecError::Case::malformed},
        {"x", SizeSpecError::Case::malformed},
        {"+x480", SizeSpecError::Case::malformed},
        {"1x2x3", SizeSpecError::Case::malformed},
        {"99999999999999999999x480", SizeSpecError::Case::malformed}, // overflows 64 bits
        {"0x480", SizeSpecError::Case::nonPositive},
        {"640x0", SizeSpecError::Case::nonPositive},
        {"-640x480", SizeSpecError::Case::nonPositive},
        {"-0x-0", SizeSpecError::Case::nonPositive},
        {"-9223372036854775808x1", SizeSpecError::Case::nonPositive}, // the most negative still parses
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            SizeSpec::parse(row.text);
            // Reached only when parse does not throw. The failure is recorded without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "parsed";
        } catch (const SizeSpecError& error) {
            EXPECT_EQ(error.errorCase(), row.expected);
            EXPECT_EQ(error.text(), row.text);
        }
    }
}

TEST(SizeSpec, ErrorTextsAreExact) {
    EXPECT_STREQ(SizeSpecError::malformed("640xx480").what(),
                 "Invalid size '640xx480'. Expected WxH, for example 1320x2868.");
    EXPECT_STREQ(SizeSpecError::nonPositive("0x480").what(), "Size dimensions must be positive: '0x480'.");
    // The message keeps the caller's spelling, upper-case X included.
    try {
        // The X here is the separator and not a hex prefix, so the text reads as width 0 and
        // height 480.
        SizeSpec::parse("0X480");
        ADD_FAILURE() << "parsed";
    } catch (const SizeSpecError& error) {
        EXPECT_EQ(error.description(), "Size dimensions must be positive: '0X480'.");
    }
    // Errors are equal only when both the case and the quoted text match.
    EXPECT_EQ(SizeSpecError::malformed("a"), SizeSpecError::malformed("a"));
    EXPECT_FALSE(SizeSpecError::malformed("a") == SizeSpecError::nonPositive("a"));
    EXPECT_FALSE(SizeSpecError::malformed("a") == SizeSpecError::malformed("b"));
}

TEST(HexColor, ReadsSixHexDigits) {
    // Each pair of digits is one channel divided by 255: 1a is 26 and 2e is 46. Alpha is 1, as the
    // text has no place for it.
    const Color expected{26 / 255.0, 26 / 255.0, 46 / 255.0, 1.0};
    EXPECT_EQ(HexColor::parse("#1a1a2e"), expected);
    EXPECT_EQ(HexColor::parse("1A1A2E"), expected);
    EXPECT_EQ(HexColor::parse("#FFFFFF"), (Color{1, 1, 1, 1}));
    // The sign of the usual integer reading counts among the six characters.
    EXPECT_EQ(HexColor::parse("+00010"), (Color{0, 0, 16 / 255.0, 1}));

    // One leading # may be dropped, and exactly six characters must remain, so the three- and
    // eight-digit forms fail. "-00001" has six but reads as a negative number.
    for (const char* text :
         {"#fff", "#1a1a2e00", "ghijkl", "", "#", "##1a1a2e", "1a1a2", " 1a1a2e", "-00001"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(HexColor::parse(text));
    }
}

// Names match with exact case. Looping over allFitModes brings a mode added to that list into the
// round trip, but its spelling needs a line of its own below.
TEST(FitMode, RawValuesRoundTripExactly) {
    for (FitMode mode : allFitModes)
        EXPECT_EQ(fitModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(FitMode::contain), "contain");
    EXPECT_EQ(rawValue(FitMode::cover), "cover");
    EXPECT_EQ(rawValue(FitMode::stretch), "stretch");
    EXPECT_FALSE(fitModeFromRawValue("Contain"));
    EXPECT_FALSE(fitModeFromRawValue("fill"));
}

} // namespace
} // namespace movlark
