/*
 * Checks how script text becomes tokens with positions, and how malformed text is reported. The
 * main table runs sources through tokenizeLocated and compares a printed form of the tokens
 * together with the text kept for each statement. A second table expects annotated errors whose
 * caret lies under the offending word. The remaining tests cover tokenize, which returns bare
 * tokens, the bound on words in a statement, the largest index and the debug text that tokens
 * print.
 */
#include "ScriptTestSupport.hpp"

#include "Scripting/ScriptLexer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

struct LexCase {
    const char* name;
    std::string source;
    std::string tokens;                        // describeTokens form
    std::map<std::int64_t, std::string> lines; // expected lineTexts
};

TEST(ScriptLexer, TokensPositionsAndStatementTexts) {
    const std::vector<LexCase> cases = {
        {"empty source", "", "", {}},
        {"blank and comment lines only", "\n   \n# note\n\t  # indented note\n", "", {}},
        {"blank lines count", "\n\nwait 1", "3:1 nl [line 3] | 3:1 word wait | 3:6 num 1", {{3, "wait 1"}}},
        {"indent and trailing comment",
         "    type \"hi\"   # greet",
         "1:1 nl [line 1] | 1:1 word type | 1:6 str \"hi\"",
         {{1, "type \"hi\""}}},
        {"colour after a blank is a comment",
         "set intro-bg #1a1a2e",
         "1:1 nl [line 1] | 1:1 word set | 1:5 word intro-bg",
         {{1, "set intro-bg"}}},
        {"quoted colour stays",
         "set intro-bg \"#1a1a2e\"",
         "1:1 nl [line 1] | 1:1 word set | 1:5 word intro-bg | 1:14 str \"#1a1a2e\"",
         {{1, "set intro-bg \"#1a1a2e\""}}},
        {"# inside quotes and words",
         "type \"a # b\" cmd+# a#b",
         "1:1 nl [line 1] | 1:1 word type | 1:6 str \"a # b\" | 1:14 word cmd+# | 1:20 word a#b",
         {{1, "type \"a # b\" cmd+# a#b"}}},
        {"# right after a closing quote is no comment",
         "type \"x\"#y",
         "1:1 nl [line 1] | 1:1 word type | 1:6 str \"x\" | 1:9 word #y",
         {{1, "type \"x\"#y"}}},
        {"tab before # starts a comment",
         "wait 1\t# pause",
         "1:1 nl [line 1] | 1:1 word wait | 1:6 num 1",
         {{1, "wait 1"}}},
        {"escaped quote keeps the comment scan in quotes",
         "type \"a\\\" # b\"",
         "1:1 nl [line 1] | 1:1 word type | 1:6 str \"a\" # b\"",
         {{1, "type \"a\\\" # b\""}}},
        // The comment scan looks one character back only: \\" does not toggle, so the "#" stays.
        {"escaped backslash before a quote",
         "type \"a\\\\\" # c",
         "1:1 nl [line 1] | 1:1 word type | 1:6 str \"a\\\" | 1:12 word # | 1:14 word c",
         {{1, "type \"a\\\\\" # c"}}},
        {"escapes",
         "\"a\\tb\\q\\n\\\"\\\\\"",
         "1:1 nl [line 1] | 1:1 str \"a\tbq\n\"\\\"",
         {{1, "\"a\\tb\\q\\n\\\"\\\\\""}}},
        {"variables",
         "$out[2] $a.txt $_x9 $é",
         "1:1 nl [line 1] | 1:1 index $out[2] | 1:9 var $a | 1:11 word .txt | 1:16 var $_x9 | 1:21 var $é",
         {{1, "$out[2] $a.txt $_x9 $é"}}},
        {"string and word need no blank after a string",
         "\"x\"y ab\"cd\"",
         "1:1 nl [line 1] | 1:1 str \"x\" | 1:4 word y | 1:6 word ab\"cd\"",
         {{1, "\"x\"y ab\"cd\""}}},
        {"numbers as strtod reads them",
         "30 -2 +1.5 .5 1e3 0x10 inf NaN Infinity 2.50 4.9e-324",
         "1:1 nl [line 1] | 1:1 num 30 | 1:4 num -2 | 1:7 num 1.5 | 1:12 num 0.5 | 1:15 num 1000 | 1:19 num "
         "16 | "
         "1:24 num inf | 1:28 num nan | 1:32 num inf | 1:41 num 2.5 | 1:46 num 5e-324",
         {{1, "30 -2 +1.5 .5 1e3 0x10 inf NaN Infinity 2.50 4.9e-324"}}},
        {"numbers that stay words",
         "1.5s 3x 1,5 --2 1e999 1e-400 0x 1e",
         "1:1 nl [line 1] | 1:1 word 1.5s | 1:6 word 3x | 1:9 word 1,5 | 1:13 word --2 | 1:17 word 1e999 | "
         "1:23 word 1e-400 | 1:30 word 0x | 1:33 word 1e",
         {{1, "1.5s 3x 1,5 --2 1e999 1e-400 0x 1e"}}},
        {"CR LF gives an empty line between",
         "a\r\nb\r\nc",
         "1:1 nl [line 1] | 1:1 word a | 3:1 nl [line 3] | 3:1 word b | 5:1 nl [line 5] | 5:1 word c",
         {{1, "a"}, {3, "b"}, {5, "c"}}},
        {"every Unicode line break",
         "a\u0085b\u2028c\u2029d\ve\ff\rg",
         "1:1 nl [line 1] | 1:1 word a | 2:1 nl [line 2] | 2:1 word b | 3:1 nl [line 3] | 3:1 word c | "
         "4:1 nl [line 4] | 4:1 word d | 5:1 nl [line 5] | 5:1 word e | 6:1 nl [line 6] | 6:1 word f | "
         "7:1 nl [line 7] | 7:1 word g",
         {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}}},
        {"Unicode blanks trim and separate",
         "\u00a0\u3000wait\u2003 1\u00a0",
         "1:1 nl [line 1] | 1:1 word wait | 1:7 num 1",
         {{1, "wait\u2003 1"}}},
        {"columns count user-perceived characters",
         "\"e\u0301\" zz \"\U0001F1EB\U0001F1F7\" w",
         "1:1 nl [line 1] | 1:1 str \"e\u0301\" | 1:5 word zz | "
         "1:8 str \"\U0001F1EB\U0001F1F7\" | 1:12 word w",
         {{1, "\"e\u0301\" zz \"\U0001F1EB\U0001F1F7\" w"}}},
        // Editors that save UTF-8 with a signature put one before the first line.
        {"byte-order mark at the start is skipped",
         "\xEF\xBB\xBFset fps 30\nwait 1",
         "1:1 nl [line 1] | 1:1 word set | 1:5 word fps | 1:9 num 30 | 2:1 nl [line 2] | 2:1 word wait | "
         "2:6 num 1",
         {{1, "set fps 30"}, {2, "wait 1"}}},
        {"byte-order mark before a blank first line",
         "\xEF\xBB\xBF\nwait 1",
         "2:1 nl [line 2] | 2:1 word wait | 2:6 num 1",
         {{2, "wait 1"}}},
        {"byte-order mark elsewhere stays text",
         "wait \xEF\xBB\xBF"
         "1",
         "1:1 nl [line 1] | 1:1 word wait | 1:6 word \uFEFF1",
         {{1, "wait \uFEFF1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LexResult result = ScriptLexer().tokenizeLocated(c.source);
        EXPECT_EQ(describeTokens(result), c.tokens);
        // Line texts are trimmed and lose their trailing comment, but blanks inside the statement
        // stay as written. The whole map is compared, so an extra entry for an empty line fails
        // too.
        EXPECT_EQ(result.lineTexts, c.lines);
    }
}

// The leading empty line gives no token of its own but still counts, hence newline(2). The line
// break at the end adds nothing, since no statement follows it.
TEST(ScriptLexer, TokenizeDropsPositions) {
    EXPECT_EQ(
        ScriptLexer().tokenize("\nwait 1 \"x\"\n"),
        (std::vector<Token>{Token::newline(2), Token::word("wait"), Token::number(1), Token::string("x")}));
}

// A bad variable reference is reported at its dollar sign, not at the bracket or digit that is
// wrong: in "x $out[2" the column is 3. An unterminated string is reported at its opening quote.
TEST(ScriptLexer, MalformedStringsAndReferences) {
    struct ErrorCase {
        const char* name;
        std::string source;
        std::string description; // the annotated three lines
    };
    // Sources with a NUL pass their length explicitly, because building a std::string from the
    // literal alone would stop at the NUL. The length must be updated when such a text is edited;
    // the first one is 19 bytes. The index 9223372036854775808 is one above the largest 64-bit
    // signed value.
    const std::vector<ErrorCase> cases = {
        {"unterminated string on line 4", "set fps 30\n\n# intro\n  type \"hi",
         "Line 4, Col 6: Unterminated string\n  type \"hi\n       ^"},
        {"final backslash leaves the string open", "type \"abc\\",
         "Line 1, Col 6: Unterminated string\n  type \"abc\\\n       ^"},
        {"caret under the right grapheme", "type \"\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD\" \"open",
         "Line 1, Col 11: Unterminated string\n  type \"\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD\" \"open\n"
         "            ^"},
        {"empty index", "spotlight stdout $out[]",
         "Line 1, Col 18: Invalid array index\n  spotlight stdout $out[]\n                   ^"},
        {"non-ASCII digits in an index", "x $a[\u0663]",
         "Line 1, Col 3: Invalid array index\n  x $a[\u0663]\n    ^"},
        {"index too large", "x $a[9223372036854775808]",
         "Line 1, Col 3: Invalid array index\n  x $a[9223372036854775808]\n    ^"},
        {"index not closed", "x $out[2", "Line 1, Col 3: Expected ] in variable index\n  x $out[2\n    ^"},
        {"index not a number", "x $out[x]",
         "Line 1, Col 3: Expected ] in variable index\n  x $out[x]\n    ^"},
        {"dollar before a blank", "x $ y", "Line 1, Col 3: Expected variable name after $\n  x $ y\n    ^"},
        {"lone dollar", "$", "Line 1, Col 1: Expected variable name after $\n  $\n  ^"},
        // Texts become paths, names and shell words, which the system would cut at a NUL.
        {"NUL in quoted text", std::string("output \"a.gif\0.png\"", 19),
         "Line 1, Col 8: Quoted text must not contain a NUL character\n  output \"a.gif" + std::string(1, '\0') +
             ".png\"\n         ^"},
        {"escaped NUL in quoted text", std::string("run \"ls \\\0x\"", 12),
         "Line 1, Col 5: Quoted text must not contain a NUL character\n  run \"ls \\" + std::string(1, '\0') +
             "x\"\n      ^"},
        {"NUL in a word", std::string("open_app xterm\0-e", 17),
         "Line 1, Col 10: A word must not contain a NUL character\n  open_app xterm" + std::string(1, '\0') +
             "-e\n           ^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptError error = expectScriptError([&] { ScriptLexer().tokenizeLocated(c.source); });
        EXPECT_EQ(error.errorDescription(), c.description);
        auto* annotated = error.as<ScriptError::Annotated>();
        // The pointer is used just below, so a wrong kind of error must end the test here instead
        // of being dereferenced.
        ASSERT_NE(annotated, nullptr);
        auto* inner = annotated->error->as<ScriptError::ParseError>();
        ASSERT_NE(inner, nullptr);
        // Both layers carry a line. They must agree, or the error would name a different place
        // once the annotation is taken off.
        EXPECT_EQ(inner->line, annotated->line);
        // The annotation already holds the statement text, so the inner error carries no second
        // copy.
        EXPECT_TRUE(inner->source.empty());
    }
}

TEST(ScriptLexer, AStatementOfTooManyWordsIsRefusedAtTheFirstWordPastTheBound) {
    // "run" and its arguments: at the bound the line lexes, one word more is refused there.
    std::string atBound = "run";
    // Starts at 1 because "run" is itself the first word, which makes the statement exactly as
    // long as the bound allows.
    for (std::size_t i = 1; i < ScriptLexer::kMaximumWordsPerStatement; ++i)
        atBound += " a";
    // The extra statement in front shows that words are counted per statement: its two words do
    // not use up the allowance of the second line.
    const std::string source = "wait 1\n" + atBound;
    // The 4 stands for the two newline tokens plus "wait" and 1 from the first line.
    EXPECT_EQ(ScriptLexer().tokenize(source).size(), 4 + ScriptLexer::kMaximumWordsPerStatement); // 2 newlines

    // Adds two words past the bound, so the reported column shows that the first of them is
    // refused, and that a quoted string counts as a word.
    ScriptError error = expectScriptError([&] { ScriptLexer().tokenizeLocated(source + " \"b\" c"); });
    auto* annotated = error.as<ScriptError::Annotated>();
    ASSERT_NE(annotated, nullptr);
    EXPECT_EQ(annotated->line, 2);
    // One step past the text is the blank and two steps is the opening quote. With a bound of
    // 10000 the text has 3 + 9999 * 2 = 20001 characters, so the column is 20003.
    EXPECT_EQ(annotated->column, static_cast<std::int64_t>(atBound.size()) + 2); // the quoted "b"
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the description and leaves the quoted excerpt open. The 10000 is written out and does not
    // follow the constant.
    EXPECT_EQ(error.errorDescription().rfind("Line 2, Col " + std::to_string(annotated->column) +
                                                  ": A statement of more than 10000 words\n",
                                              0),
              0u)
        << error.errorDescription().substr(0, 200);
}

// The counterpart of the index that is one too large: the limit itself still fits. The reference
// is the second token because the statement's newline token comes first.
TEST(ScriptLexer, LargestIndexIsAccepted) {
    EXPECT_EQ(ScriptLexer().tokenize("$a[9223372036854775807]")[1], Token::variableIndex("a", INT64_MAX));
}

// Whole numbers print without a fraction, and the sign of a negative zero or a NaN is dropped,
// while that of an infinity stays. Quotes inside a string are not escaped, so this text is for
// reading and cannot be lexed back reliably.
TEST(ScriptToken, DebugDescriptions) {
    EXPECT_EQ(Token::number(3).debugDescription(), "3");
    EXPECT_EQ(Token::number(-2).debugDescription(), "-2");
    EXPECT_EQ(Token::number(0.5).debugDescription(), "0.5");
    EXPECT_EQ(Token::number(-0.0).debugDescription(), "0");
    EXPECT_EQ(Token::number(1e19).debugDescription(), "1e+19");
    EXPECT_EQ(Token::number(-std::numeric_limits<double>::infinity()).debugDescription(), "-inf");
    EXPECT_EQ(Token::number(-std::numeric_limits<double>::quiet_NaN()).debugDescription(), "nan");
    EXPECT_EQ(Token::string("a\"b").debugDescription(), "\"a\"b\"");
    EXPECT_EQ(Token::variableIndex("out", 2).debugDescription(), "$out[2]");
    EXPECT_EQ(Token::newline(7).debugDescription(), "[line 7]");
}

} // namespace
} // namespace movlark::test
