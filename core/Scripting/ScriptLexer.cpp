#include "Scripting/ScriptLexer.hpp"

#include "Platform/ScriptText.hpp"
#include "Driving/ScriptError.hpp"
#include "Foundation/SystemText.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace movlark {

namespace {

using scripttext::encodeUTF8;

// A text split into user-perceived characters (extended grapheme clusters). The language reads
// statements character by character: a quote carrying a combining mark is not a quote. A line of
// plain ASCII (no carriage return) is one character per code point, so it needs no table of
// bounds: most scripts are ASCII, and a line may be megabytes long.
class Characters {
public:
    explicit Characters(std::u32string text) : text_(std::move(text)) {
        plain_ = std::all_of(text_.begin(), text_.end(), [](char32_t c) { return c < 0x80 && c != U'\r'; });
        if (!plain_) bounds_ = scripttext::graphemeBoundaries(text_);
    }

    // The text's first `codePoints` code points as characters. Segmentation is the costly part of
    // lexing a non-ASCII line: where the cut falls on a character boundary, the bounds before it
    // are the same in the shorter text, so they are kept instead of segmenting the text again.
    Characters prefix(std::size_t codePoints) && {
        if (codePoints == text_.size()) return std::move(*this); // no comment: most lines
        std::u32string text = text_.substr(0, codePoints);
        if (plain_) return Characters(std::move(text), true, {});
        const auto cut = std::lower_bound(bounds_.begin(), bounds_.end(), codePoints);
        if (cut == bounds_.end() || *cut != codePoints) return Characters(std::move(text));
        return Characters(std::move(text), false, std::vector<std::size_t>(bounds_.begin(), cut + 1));
    }
    // The number of code points before character i (i may be size(): all of them).
    std::size_t codePointsBefore(std::size_t i) const { return start(i); }

    std::size_t size() const { return plain_ ? text_.size() : bounds_.size() - 1; }
    char32_t codePointAt(std::size_t index) const { return text_[index]; }
    const std::u32string& text() const { return text_; }
    // True when character i is exactly the code point c.
    bool is(std::size_t i, char32_t c) const { return end(i) - start(i) == 1 && text_[start(i)] == c; }
    char32_t first(std::size_t i) const { return text_[start(i)]; }
    void appendTo(std::u32string& out, std::size_t i) const {
        out.append(text_, start(i), end(i) - start(i));
    }
    // Characters from, …, to - 1 in one go.
    void appendTo(std::u32string& out, std::size_t from, std::size_t to) const {
        out.append(text_, start(from), start(to) - start(from));
    }
    bool isWhiteSpace(std::size_t i) const { return scripttext::isWhiteSpace(first(i)); }
    bool isNameCharacter(std::size_t i) const {
        return is(i, U'_') || scripttext::isLetterOrNumber(first(i));
    }

private:
    Characters(std::u32string text, bool plain, std::vector<std::size_t> bounds)
        : text_(std::move(text)), plain_(plain), bounds_(std::move(bounds)) {}

    std::size_t start(std::size_t i) const { return plain_ ? i : bounds_[i]; }
    std::size_t end(std::size_t i) const { return plain_ ? i + 1 : bounds_[i + 1]; }

    std::u32string text_;
    bool plain_ = false;
    std::vector<std::size_t> bounds_;
};

// The line without its trailing comment: a "#" outside quotes at the start or after a space or
// tab, and the blanks before it. A quote after a backslash does not toggle the in-quotes state
// (one character of look-back only).
Characters withoutTrailingComment(Characters chars) {
    bool inQuotes = false;
    std::optional<std::size_t> previous; // absent: the start of the line
    std::size_t kept = 0;
    for (; kept < chars.size(); ++kept) {
        if (chars.is(kept, U'"') && !(previous && chars.is(*previous, U'\\'))) inQuotes = !inQuotes;
        if (chars.is(kept, U'#') && !inQuotes &&
            (!previous || chars.is(*previous, U' ') || chars.is(*previous, U'\t')))
            break;
        previous = kept;
    }
    std::size_t codePoints = chars.codePointsBefore(kept);
    while (codePoints > 0 && scripttext::isBlank(chars.codePointAt(codePoints - 1)))
        --codePoints;
    return std::move(chars).prefix(codePoints);
}

// Reads the tokens of one statement text.
class ScriptScanner {
public:
    // `statementText` is only read for error messages and must outlive the scanner.
    ScriptScanner(Characters statement, std::int64_t line, const std::string& statementText)
        : chars_(std::move(statement)), line_(line), statementText_(statementText) {}

    void scan(std::vector<LocatedToken>& out) {
        while (true) {
            while (position_ < chars_.size() && chars_.isWhiteSpace(position_))
                ++position_;
            if (position_ >= chars_.size()) return;
            auto column = static_cast<std::int64_t>(position_) + 1;
            if (out.size() > ScriptLexer::kMaximumWordsPerStatement) // the newline token is not a word
                fail("A statement of more than " + std::to_string(ScriptLexer::kMaximumWordsPerStatement) + " words",
                     column);
            Token token = chars_.is(position_, U'"')   ? readString(column)
                          : chars_.is(position_, U'$') ? readVariable(column)
                                                       : readWord();
            out.push_back(LocatedToken{std::move(token), line_, column});
        }
    }

private:
    [[noreturn]] void fail(const std::string& message, std::int64_t column) const {
        throw ScriptError::annotated(ScriptError::parseError(line_, message), line_, column, statementText_);
    }

    Token readString(std::int64_t column) {
        ++position_; // the opening quote
        std::u32string text;
        text.reserve(chars_.size() - position_);
        while (position_ < chars_.size()) {
            if (chars_.is(position_, U'\\')) {
                if (position_ + 1 >= chars_.size()) break; // a final backslash leaves the string open
                std::size_t escaped = position_ + 1;
                if (chars_.is(escaped, U'\0')) fail(nulRefusal("Quoted text"), column);
                if (chars_.is(escaped, U'n'))
                    text.push_back(U'\n');
                else if (chars_.is(escaped, U't'))
                    text.push_back(U'\t');
                else
                    chars_.appendTo(text, escaped); // \" \\ and any other character as itself
                position_ += 2;
            } else if (chars_.is(position_, U'"')) {
                ++position_;
                return Token::string(encodeUTF8(text));
            } else if (chars_.is(position_, U'\0')) {
                // Texts become paths, names and shell words, which the system ends at a NUL.
                fail(nulRefusal("Quoted text"), column);
            } else {
                chars_.appendTo(text, position_);
                ++position_;
            }
        }
        fail("Unterminated string", column);
    }

    Token readVariable(std::int64_t column) {
        ++position_; // the "$"
        std::u32string name;
        while (position_ < chars_.size() && chars_.isNameCharacter(position_))
            chars_.appendTo(name, position_++);
        if (name.empty()) fail("Expected variable name after $", column);
        if (position_ >= chars_.size() || !chars_.is(position_, U'['))
            return Token::variable(encodeUTF8(name));
        ++position_; // "["
        std::u32string digits;
        while (position_ < chars_.size() && scripttext::isNumber(chars_.first(position_)))
            chars_.appendTo(digits, position_++);
        if (position_ >= chars_.size() || !chars_.is(position_, U']'))
            fail("Expected ] in variable index", column);
        ++position_; // "]"
        // Only ASCII digits read as an index; an empty index or one too large is refused too.
        std::string text = encodeUTF8(digits);
        auto index = text.empty() ? std::nullopt : scripttext::readInteger(text);
        if (!index) fail("Invalid array index", column);
        return Token::variableIndex(encodeUTF8(name), *index);
    }

    Token readWord() {
        const std::size_t begin = position_;
        while (position_ < chars_.size() && !chars_.isWhiteSpace(position_)) {
            if (chars_.is(position_, U'\0')) fail(nulRefusal("A word"), static_cast<std::int64_t>(begin) + 1);
            ++position_;
        }
        std::u32string word;
        chars_.appendTo(word, begin, position_);
        std::string text = encodeUTF8(word);
        if (auto number = scripttext::readNumber(text)) return Token::number(*number, std::move(text));
        return Token::word(std::move(text));
    }

    Characters chars_;
    std::size_t position_ = 0;
    std::int64_t line_;
    const std::string& statementText_;
};

} // namespace

namespace {

// The length of the line break at `at`, or 0: line feed, vertical tab, form feed, carriage
// return, next line (U+0085), line and paragraph separators (U+2028, U+2029). In UTF-8 these are
// exact byte patterns: no lead byte among them can be the tail of another character, so a search
// in the bytes finds what a decoder would.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first >= 0x0A && first <= 0x0D) return 1;
    if (first == 0xC2 && at + 1 < text.size() && byte(at + 1) == 0x85) return 2;
    if (first == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
        return 3;
    return 0;
}

// Blanks at both ends removed in place.
void trimBlanksInPlace(std::u32string& text) {
    std::size_t end = text.size();
    while (end > 0 && scripttext::isBlank(text[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && scripttext::isBlank(text[begin]))
        ++begin;
    text.erase(end);
    text.erase(0, begin);
}

} // namespace

void ScriptLexer::forEachLine(std::string_view source, const std::function<void(LexedLine&)>& use) const {
    // Editors that save UTF-8 "with signature" start the file with a byte-order mark; it is no
    // part of the first line. Anywhere else it stays text.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (source.starts_with(byteOrderMark)) source.remove_prefix(byteOrderMark.size());
    // Line by line, so that a large script never exists whole in decoded form, nor its tokens.
    LexedLine lexed;
    std::size_t lineStart = 0;
    for (std::int64_t lineNumber = 1; lineStart <= source.size(); ++lineNumber) {
        std::size_t lineEnd = lineStart, breakLength = 0;
        while (lineEnd < source.size() && (breakLength = lineBreakAt(source, lineEnd)) == 0)
            ++lineEnd;
        std::u32string trimmed = scripttext::decodeUTF8(source.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + std::max<std::size_t>(breakLength, 1);
        trimBlanksInPlace(trimmed);
        if (trimmed.empty()) continue;
        Characters chars(std::move(trimmed));
        if (chars.is(0, U'#')) continue;
        Characters statement = withoutTrailingComment(std::move(chars));
        if (statement.size() == 0) continue;
        lexed.line = lineNumber;
        lexed.text = encodeUTF8(statement.text());
        lexed.tokens.clear();
        lexed.tokens.push_back(LocatedToken{Token::newline(lineNumber), lineNumber, 1});
        ScriptScanner(std::move(statement), lineNumber, lexed.text).scan(lexed.tokens);
        use(lexed);
    }
}

LexResult ScriptLexer::tokenizeLocated(std::string_view source) const {
    LexResult result;
    // About one token per six bytes in written scripts: most of the growth is reserved at once.
    result.tokens.reserve(source.size() / 6 + 1);
    forEachLine(source, [&](LexedLine& lexed) {
        result.lineTexts.emplace_hint(result.lineTexts.end(), lexed.line, std::move(lexed.text));
        std::move(lexed.tokens.begin(), lexed.tokens.end(), std::back_inserter(result.tokens));
    });
    return result;
}

std::vector<Token> ScriptLexer::tokenize(std::string_view source) const {
    std::vector<Token> tokens;
    for (auto& located : tokenizeLocated(source).tokens)
        tokens.push_back(std::move(located.token));
    return tokens;
}

} // namespace movlark
