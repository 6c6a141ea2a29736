#pragma once

#include "Scripting/LexResult.hpp"
#include "Scripting/Token.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Turns demo-script text into located tokens. Line-oriented: one statement per line, words
// separated by blanks, "#" comments (at the start or after a blank), double-quoted strings with
// backslash escapes, "$name" and "$name[N]" references; a UTF-8 byte-order mark before the
// first line is skipped. Stateless; safe on any thread.
// Failures are ScriptError `annotated` around a `parseError` with the line, column and text.
class ScriptLexer {
public:
    ScriptLexer() = default;

    // Words (tokens) one statement may hold; a line with more is a parse error at the first word
    // past it. A word costs its parsing some hundreds of bytes across the steps that copy it, so
    // one line of two million words made a 4 MiB script cost 0.6 GB to read. The longest
    // statements (a `run` with its arguments) hold dozens.
    static constexpr std::size_t kMaximumWordsPerStatement = 10'000;

    // One statement line: its number, its statement text (trimmed, without its trailing
    // comment) and its tokens, the line's newline token first.
    struct LexedLine {
        std::int64_t line = 0;
        std::string text;
        std::vector<LocatedToken> tokens;
    };
    // Hands each statement line to `use`, in source order, as it is read: only one line's
    // tokens exist at a time (`use` may take them). Throws ScriptError on the first malformed
    // string or variable reference, after the lines before it were handed over.
    void forEachLine(std::string_view source, const std::function<void(LexedLine&)>& use) const;


    // Throws ScriptError on the first malformed string or variable reference.
    LexResult tokenizeLocated(std::string_view source) const;
    // The tokens of tokenizeLocated (newline tokens included) without positions.
    std::vector<Token> tokenize(std::string_view source) const;
};

} // namespace movlark
