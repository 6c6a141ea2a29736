#include "Platform/TrimmedText.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(TrimmedText, DropsAsciiWhiteSpaceAtTheEndsOnly) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"nothing to trim", "1.4.2", "1.4.2"},
        {"a command's output line", "/usr/local/bin/movlark\n", "/usr/local/bin/movlark"},
        {"every ASCII blank at both ends", " \t\r\n\v\f0\f\v\n\r\t ", "0"},
        {"blanks inside stay", "  a b\tc  ", "a b\tc"},
        {"only blanks", " \n\t ", ""},
        {"empty", "", ""},
        // A no-break space is text, not one of the blanks.
        {"UTF-8 at the ends is kept", "\u00a0x\u00a0", "\u00a0x\u00a0"},
        {"a zero byte is kept", std::string("\0x\0", 3), std::string("\0x\0", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trimmed(row.text), row.expected);
    }
}

} // namespace
} // namespace movlark
