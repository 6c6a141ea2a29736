/*
 * Pins the table of facts for GIF, WebP, APNG and MP4 and the two ways to arrive at a format.
 * Parsing a raw value is strict and may give nothing, while looking at a file name ignores case
 * and always settles on a format for the names tried here.
 */
#include "Encoding/OutputFormatForFile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(OutputFormat, FactsOfEachFormat) {
    struct Row {
        OutputFormat format;
        const char *raw, *label, *extension, *type;
        bool video, sequence, noDelayFloor, webp;
    } rows[] = {
        {OutputFormat::gif, "gif", "GIF", "gif", "image/gif", false, true, false, false},
        {OutputFormat::webp, "webp", "WebP", "webp", "image/webp", false, true, true, true},
        {OutputFormat::apng, "apng", "APNG", "png", "image/png", false, true, false, false},
        {OutputFormat::mp4, "mp4", "MP4", "mp4", "video/mp4", true, false, true, false},
    };
    // Checked first, because the loop indexes both lists together: a format added without a row
    // here stops the test.
    ASSERT_EQ(allOutputFormats.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allOutputFormats[i], row.format) << "declaration order";
        EXPECT_EQ(rawValue(row.format), row.raw);
        EXPECT_EQ(outputFormatFromRawValue(row.raw), row.format);
        EXPECT_EQ(label(row.format), row.label);
        EXPECT_EQ(fileExtension(row.format), row.extension);
        EXPECT_EQ(utType(row.format), row.type);
        EXPECT_EQ(isVideoFormat(row.format), row.video);
        EXPECT_EQ(isImageSequenceFormat(row.format), row.sequence);
        EXPECT_EQ(hasNoLegacyDelayFloor(row.format), row.noDelayFloor);
        EXPECT_EQ(usesWebPEncoder(row.format), row.webp);
    }
}

TEST(OutputFormat, OnlyExactRawValuesParse) {
    // Case, a trailing space, the file extension "png" and a MIME type are all refused, so APNG is
    // reached only as "apng".
    for (const char* raw : {"png", "GIF", "Gif", "mp4 ", "", "image/gif"}) {
        SCOPED_TRACE(std::string("'") + raw + "'");
        EXPECT_FALSE(outputFormatFromRawValue(raw));
    }
}

// A file's own format by its extension in any case, so a ".WEBP" named on the command line is
// not opened or copied as a GIF.
TEST(OutputFormat, FormatForAFileByItsExtension) {
    // GIF is the fallback for no extension and for unknown ones. ".webp" is a name that begins
    // with a dot and has no extension, as in std::filesystem, so it falls back too. Both "png" and
    // "apng" mean APNG.
    const std::vector<std::pair<const char*, OutputFormat>> cases = {
        {"a.gif", OutputFormat::gif},   {"a.png", OutputFormat::apng},    {"a.PNG", OutputFormat::apng},
        {"a.mp4", OutputFormat::mp4},   {"a.webp", OutputFormat::webp},   {"a.WebP", OutputFormat::webp},
        {"/x/X.WEBP", OutputFormat::webp}, {"a.MP4", OutputFormat::mp4}, {"a", OutputFormat::gif},
        {"a.jpeg", OutputFormat::gif},  {"a.APNG", OutputFormat::apng},    {".webp", OutputFormat::gif},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outputFormatForFile(name), format);
    }
}

} // namespace
} // namespace movlark
