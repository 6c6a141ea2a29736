/*
 * Checks the arithmetic that turns loop counts and frame durations into the fields of GIF and
 * APNG, and the text and equality of the muxers' errors. Each test walks a table of inputs and
 * expected results, with the input as the trace so that a failure names its row. The tables
 * concentrate on edges: rounding halves, the largest value a field holds, and negative, infinite
 * or NaN input. The tests share no state and can run in any order.
 */
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/MuxTiming.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(MuxTiming, NetscapeRepetitionsForLoopCounts) {
    struct Row {
        int64_t loopCount;
        // The value is the count minus one, so 3 plays give 2 repetitions, with 65535 as the
        // ceiling. An empty optional is distinct from 0, which means endless; the rows for 1,
        // 65535 and -1 expect it.
        std::optional<uint16_t> repetitions;
    } rows[] = {
        {0, 0},
        {1, std::nullopt},
        {2, 1},
        {3, 2},
        {65534, 65533},
        {65535, std::nullopt},
        {-1, std::nullopt},
        {65536, 65535},
        // Counts beyond 16 bits stay finite instead of wrapping into 0 ("endless").
        {65537, 65535},
        {131072, 65535},
        {int64_t{1} << 40, 65535},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loopCount);
        EXPECT_EQ(MuxTiming::netscapeRepetitions(row.loopCount), row.repetitions);
    }
}

TEST(MuxTiming, GifDelayCentiseconds) {
    struct Row {
        double seconds;
        // Halves round up: 0.025 s is 2.5 hundredths and gives 3, while 0.0049 s gives 0. Long
        // delays stop at 65535, and negative, infinite or NaN input gives 0.
        uint16_t hundredths;
    } rows[] = {
        {0.1, 10},
        {0.005, 1},
        {0.025, 3},
        {0.0049, 0},
        {0, 0},
        {-1, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
        {1000, 65535},
        {655.35, 65535},
        {0.05, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(MuxTiming::gifDelayCentiseconds(row.seconds), row.hundredths);
    }
}

TEST(MuxTiming, ApngRationalKeepsTheLastConvergentThatFits) {
    struct Row {
        double seconds;
        // Both parts must fit in 16 bits. For 0.123456789 the convergents run 1/8, 9/73, 10/81,
        // and the next denominator is too large, so 10/81 stays. Likewise 1e-13 stops at 0/1,
        // whereas zero and unusable input give 0/1000.
        uint16_t numerator, denominator;
    } rows[] = {
        {0.1, 1, 10},
        {0.5, 1, 2},
        {1.0 / 30, 1, 30},
        {0.04, 1, 25},
        {0.07, 7, 100},
        {2.5, 5, 2},
        {0.123456789, 10, 81},
        {0, 0, 1000},
        {-1, 0, 1000},
        {70000, 65535, 1},
        {65535, 65535, 1},
        {1e-13, 0, 1},
        {std::nan(""), 0, 1000},
        {std::numeric_limits<double>::infinity(), 0, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        auto [numerator, denominator] = MuxTiming::apngRational(row.seconds);
        EXPECT_EQ(numerator, row.numerator);
        EXPECT_EQ(denominator, row.denominator);
    }
}

TEST(MuxTiming, ApngPlaysClampInsteadOfWrapping) {
    struct Row {
        int64_t loopCount;
        // Plays are stored as they are, without the minus one of GIF. Since 0 means endless,
        // 4294967296 must not wrap to it, and negative counts become a single play.
        uint32_t plays;
    } rows[] = {
        {0, 0},
        {1, 1},
        {3, 3},
        {-1, 1},
        {-5000000000, 1},
        {4294967295, 4294967295u},
        {4294967296, 4294967295u},
        {int64_t{1} << 40, 4294967295u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loopCount);
        EXPECT_EQ(MuxTiming::apngPlays(row.loopCount), row.plays);
    }
}

TEST(MuxError, TextFormIsCaseNameWithValue) {
    struct Row {
        MuxError error;
        // Text values are quoted with inner quotes escaped, numbers stand bare, and cases without
        // a value have no brackets.
        const char* text;
    } rows[] = {
        {MuxError::unexpectedLayout("not a GIF"), "unexpectedLayout(\"not a GIF\")"},
        {MuxError::unsupportedColorType(3), "unsupportedColorType(3)"},
        {MuxError::inconsistentCanvas(), "inconsistentCanvas"},
        {MuxError::encoderFailed(), "encoderFailed"},
        {MuxError::noFramesAppended(), "noFramesAppended"},
        {MuxError::unexpectedLayout("could not create a\"b.gif"),
         "unexpectedLayout(\"could not create a\\\"b.gif\")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.description(), row.text);
        // EXPECT_STREQ compares the characters; plain equality on two C strings would compare
        // pointers.
        EXPECT_STREQ(row.error.what(), row.text);
    }
    // Equality takes in both the case and its value, which throwsMuxError relies on to tell errors
    // apart.
    EXPECT_EQ(MuxError::unexpectedLayout("x"), MuxError::unexpectedLayout("x"));
    EXPECT_FALSE(MuxError::unexpectedLayout("x") == MuxError::unexpectedLayout("y"));
    EXPECT_FALSE(MuxError::unsupportedColorType(3) == MuxError::unsupportedColorType(4));
    EXPECT_FALSE(MuxError::encoderFailed() == MuxError::noFramesAppended());
}

} // namespace
} // namespace movlark
