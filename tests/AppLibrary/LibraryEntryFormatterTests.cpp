/*
 * Table-driven checks pin the exact texts shown for a recording's length, size, dimensions and
 * age, how those texts join into a subtitle and a spoken label, and which key codes lead to which
 * library command. Inputs are passed straight in, and ages are measured against a `now` given as
 * an argument, so no result depends on the clock. A missing text is an empty optional, which the
 * joined lines drop together with its separator.
 */
#include "Library/LibraryEntryFormatter.hpp"
#include "Library/LibraryKeyCommand.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace Formatter = LibraryEntryFormatter;

TEST(LibraryEntryFormatter, DurationText) {
    struct Row {
        std::optional<double> seconds;
        std::optional<std::string> text;
    };
    // The format is chosen from the unrounded value: 59.96 is below 60, so it rounds to "60.0s"
    // and not "1:00". From 60 on the fraction is cut, so 75.9 gives "1:15", and minutes never roll
    // over into hours: 3725 = 62 * 60 + 5.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt},     {-3.0, std::nullopt},
        {std::nan(""), std::nullopt}, {2.5, "2.5s"},           {0.04, "0.0s"},
        {59.96, "60.0s"},             {59.99, "60.0s"},        {60.0, "1:00"},
        {75.9, "1:15"},               {3725.0, "62:05"},       {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds ? std::to_string(*row.seconds) : "absent");
        EXPECT_EQ(Formatter::duration(row.seconds), row.text);
    }
}

TEST(LibraryEntryFormatter, DimensionsNeedBothSides) {
    EXPECT_EQ(Formatter::dimensions(640, 480), "640 x 480");
    EXPECT_EQ(Formatter::dimensions(640, std::nullopt), std::nullopt);
    EXPECT_EQ(Formatter::dimensions(std::nullopt, 480), std::nullopt);
}

TEST(LibraryEntryFormatter, ByteCountsInDecimalUnitsFromKilobytes) {
    // Any count from 1 to 499 still shows 1 KB, so only zero and negative counts read as zero. The
    // unit is settled after rounding: 999'600 would be 1000 KB and moves up to "1.0 MB", and
    // 999'960'000 would be 1000.0 MB and becomes "1.00 GB".
    const std::vector<std::pair<int64_t, std::string>> rows = {
        {0, "Zero KB"},          {1, "1 KB"},           {499, "1 KB"},         {1500, "2 KB"},
        {340'000, "340 KB"},     {999'400, "999 KB"},   {999'600, "1.0 MB"},   {1'234'567, "1.2 MB"},
        {999'960'000, "1.00 GB"}, {2'050'000'000, "2.05 GB"}, {-5, "Zero KB"},
    };
    for (const auto& [bytes, text] : rows) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(Formatter::byteCount(bytes), text);
    }
}

TEST(LibraryEntryFormatter, RelativeAgesAreAbbreviated) {
    const auto now = std::chrono::system_clock::time_point(1'800'000'000s);
    // Ages are cut down to whole units, so 3599 s is still 59 minutes. A negative age puts the
    // date after `now` and reads "in ...".
    const std::vector<std::pair<std::chrono::seconds, std::string>> rows = {
        {0s, "now"},          {5s, "5 sec. ago"},   {59s, "59 sec. ago"}, {60s, "1 min. ago"},
        {3599s, "59 min. ago"}, {7200s, "2 hr. ago"}, {86400s, "1 day ago"}, {3 * 86400s, "3 days ago"},
        {14 * 86400s, "2 wk. ago"}, {65 * 86400s, "2 mo. ago"}, {800 * 86400s, "2 yr. ago"},
        {-300s, "in 5 min."},
    };
    for (const auto& [age, text] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Formatter::relativeAge(now - age, now), text);
    }
}

TEST(LibraryEntryFormatter, SubtitleAndSpokenLabelLeaveOutAbsentTexts) {
    const auto now = std::chrono::system_clock::time_point(1'800'000'000s);
    GIFHistoryEntry gif;
    gif.filename = "clip.gif";
    gif.createdAt = now - 120s;
    gif.fileSize = 1'234'567;
    gif.duration = 2.5;
    gif.pixelWidth = 640;
    gif.pixelHeight = 480;
    EXPECT_EQ(Formatter::subtitle(gif, now), "2.5s \u2022 640 x 480 \u2022 1.2 MB \u2022 2 min. ago");
    EXPECT_EQ(Formatter::accessibilityLabel(gif, now), "clip.gif, 2.5s, 640 x 480, 1.2 MB, 2 min. ago");

    // The copy keeps the size and date, while a zero duration and a lone width each yield no text.
    GIFHistoryEntry movie = gif;
    movie.filename = "clip.mp4";
    movie.duration = 0.0;
    movie.pixelHeight.reset();
    EXPECT_EQ(Formatter::subtitle(movie, now), "1.2 MB \u2022 2 min. ago");
    EXPECT_EQ(Formatter::accessibilityLabel(movie, now), "clip.mp4, 1.2 MB, 2 min. ago");

    // A file name with line breaks is shown on one line.
    movie.filename = "two\nlines\r\tclip.mp4";
    // Each control character becomes one space and runs are not merged, hence the two spaces for
    // "\r\t".
    EXPECT_EQ(Formatter::displayName(movie.filename), "two lines  clip.mp4");
    EXPECT_EQ(Formatter::accessibilityLabel(movie, now), "two lines  clip.mp4, 1.2 MB, 2 min. ago");
    EXPECT_EQ(Formatter::displayName("caf\u00e9.gif"), "caf\u00e9.gif");
}

TEST(LibraryKeyCommand, KeysMapToTheFourCommands) {
    // U+F704 directly follows the mapped run U+F700 to U+F703 and must give no command.
    const std::vector<std::pair<char32_t, std::optional<LibraryKeyCommand>>> rows = {
        {U'\r', LibraryKeyCommand::open},           {U'\n', LibraryKeyCommand::open},
        {U'\x03', LibraryKeyCommand::open},         {U'\x7f', LibraryKeyCommand::deleteEntry},
        {U'\b', LibraryKeyCommand::deleteEntry},    {U'\uF728', LibraryKeyCommand::deleteEntry},
        {U'\uF703', LibraryKeyCommand::next},       {U'\uF701', LibraryKeyCommand::next},
        {U'\uF702', LibraryKeyCommand::previous},   {U'\uF700', LibraryKeyCommand::previous},
        {U'\x1b', std::nullopt},                    {U' ', std::nullopt},
        {U'a', std::nullopt},                       {U'\uF704', std::nullopt},
    };
    for (const auto& [key, command] : rows) {
        // The cast prints the code as a number, readable even for control characters.
        SCOPED_TRACE(static_cast<uint32_t>(key));
        EXPECT_EQ(libraryKeyCommandFrom(key), command);
    }
}

} // namespace
} // namespace movlark::test
