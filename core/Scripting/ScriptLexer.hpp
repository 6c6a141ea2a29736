#pragma once

#include "Scripting/LexResult.hpp"
#include "Scripting/Token.hpp"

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

    // Throws ScriptError on the first malformed string or variable reference.
    LexResult tokenizeLocated(std::string_view source) const;
    // The tokens of tokenizeLocated (newline tokens included) without positions.
    std::vector<Token> tokenize(std::string_view source) const;
};

} // namespace movlark
