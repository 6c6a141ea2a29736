/*
 * Checks how long texts are shortened for messages: the beginning is kept and the full size in
 * bytes is added, so a huge input cannot flood the output.
 */
#include "Platform/EchoedText.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(EchoedText, LongTextsAreQuotedByTheirBeginning) {
    // "é" is two bytes: a cut at 64 bytes that would fall inside one backs off before it.
    const std::string accents = std::string(63, 'a') + std::string(100, 'x').replace(0, 2, "\xC3\xA9");
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The limit and the cut differ: up to 200 bytes pass unchanged, but 201 bytes shrink to 64. In
    // the last row the text has 163 + 100 = 263 bytes, and 63 are kept.
    const Row rows[] = {
        {"empty", "", ""},
        {"short", "left", "left"},
        {"exactly the limit", std::string(200, 'z'), std::string(200, 'z')},
        {"one byte over", std::string(201, 'z'), std::string(64, 'z') + "… (201 bytes)"},
        {"ten megabytes", std::string(10'000'000, 'q'), std::string(64, 'q') + "… (10000000 bytes)"},
        {"never splits a character", accents + std::string(100, 'y'),
         std::string(63, 'a') + "… (" + std::to_string(accents.size() + 100) + " bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(echoed(row.text), row.expected);
    }
    // Here the caller sets the limit, and the cut falls at that same length.
    EXPECT_EQ(clippedMessage("short message", 100), "short message");
    EXPECT_EQ(clippedMessage(std::string(5000, 'm'), 4096), std::string(4096, 'm') + "… (5000 bytes in all)");
}

} // namespace
} // namespace movlark
