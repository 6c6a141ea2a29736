/*
 * Feeds a table of exceptions through ViewerErrorCopy::forError and compares the alert title and
 * the opening words of the guidance for each one.
 */
#include "Viewer/ViewerErrorCopy.hpp"

#include "Decoding/GIFDecoder.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(ViewerErrorCopy, EachDecoderErrorHasItsTitleAndOtherFailuresTheirOwnDescription) {
    using Error = GIFDecoder::DecodingError;
    struct Row {
        std::exception_ptr error;
        const char* title;
        const char* guidanceStart;
    };
    // The last row is no decoder error: its guidance is the text std::system_error builds itself,
    // the "read" prefix followed by the generic category's words for EACCES.
    const std::vector<Row> rows = {
        {std::make_exception_ptr(Error::fileNotFound("/gone.gif")), "File Not Found", "This GIF may have been moved"},
        {std::make_exception_ptr(Error::tooManyFrames(2001)), "GIF Too Large", "This GIF has more frames"},
        {std::make_exception_ptr(Error::noFrames()), "Empty GIF", "This file has no frames"},
        {std::make_exception_ptr(Error::invalidData()), "Cannot Open GIF", "This file appears to be corrupted"},
        {std::make_exception_ptr(std::system_error(EACCES, std::generic_category(), "read")), "Cannot Open GIF",
         "read: Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ViewerErrorCopy copy = ViewerErrorCopy::forError(row.error);
        EXPECT_EQ(copy.title, row.title);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check and the wording after it may change freely.
        EXPECT_EQ(copy.guidance.rfind(row.guidanceStart, 0), 0u) << copy.guidance;
        // The payloads stay out of the alert.
        EXPECT_EQ(copy.guidance.find("2001"), std::string::npos);
        EXPECT_EQ(copy.guidance.find("/gone.gif"), std::string::npos);
    }
}

} // namespace
} // namespace movlark::test
