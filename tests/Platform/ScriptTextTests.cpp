// Grapheme clusters of script text: a quick path serves texts whose rules are simple; its bounds
// must be exactly the ones the full rules of the break iterator give.
#include "Platform/ScriptText.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

namespace movlark {
namespace MOVLARK_UNITY_ID {

std::vector<std::size_t> boundsByBreakIterator(const std::u32string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString utf16;
    std::vector<std::size_t> codePointAt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        utf16.append(static_cast<UChar32>(text[i]));
        while (codePointAt.size() < static_cast<std::size_t>(utf16.length()))
            codePointAt.push_back(i);
    }
    codePointAt.push_back(text.size());
    std::vector<std::size_t> bounds{0};
    iterator->setText(utf16);
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next())
        bounds.push_back(codePointAt[static_cast<std::size_t>(b)]);
    return bounds;
}

TEST(GraphemeBoundaries, AgreeWithTheFullRulesOnMixedText) {
    // Pieces that take the quick path (letters, CJK, accents, combining and spacing marks after
    // letters and after controls, CR LF) and pieces that need the full rules (Hangul, flags, joined
    // emoji, prepended marks, a virama between consonants).
    const std::u32string pieces[] = {
        U"a",      U"\u00e9",       U"e\u0301",       U"\u4f60\u597d", U"\u0915\u093e", U"\u0903",
        U"\u0301", U"\t\u0301",     U"\r\n",          U"\r",           U"\n",           U" ",
        U"\"",     U"\U0001F600",   U"\U0001F44D\U0001F3FD",           U"\u1100\u1161\u11A8",
        U"\uAC00", U"\U0001F1E9\U0001F1EA", U"\U0001F468\u200D\U0001F469", U"\u0600\u0661",
        U"\u0915\u094D\u0937"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 2000; ++round) {
        std::u32string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[pick(random)];
        SCOPED_TRACE(scripttext::encodeUTF8(text));
        ASSERT_EQ(scripttext::graphemeBoundaries(text), boundsByBreakIterator(text));
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
