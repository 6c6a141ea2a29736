#include "Platform/ScriptText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace movlark::scripttext {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is malformed.
std::size_t sequenceLength(std::string_view s, std::size_t i, char32_t& out) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0, minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    out = value;
    return length;
}

// One character iterator per thread: creating one loads break rules, which is not free.
// The grapheme-cluster bounds of a text made only of code points whose rules need no more than
// the code point before them: no Hangul jamo or syllables, regional indicators, joiners, prepended
// marks or Indic conjunct linkers. There a break falls before every code point except an extending
// or spacing mark that follows a non-control character, and a line feed after a carriage return:
// exactly what the full rules give for such text, found without building a UTF-16 copy for a break
// iterator. None when the text has anything else.
std::optional<std::vector<std::size_t>> simpleGraphemeBoundaries(std::u32string_view text) {
    std::vector<std::size_t> boundaries{0};
    boundaries.reserve(text.size() + 1);
    int previous = U_GCB_CONTROL; // no character before the first: a break before it
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
        // Viramas that join the consonants around them under newer rules (conjunct clusters).
        if (c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D)
            return std::nullopt;
        const int kind = c < 0x80 ? (c == U'\r'   ? U_GCB_CR
                                     : c == U'\n' ? U_GCB_LF
                                     : c < 0x20 || c == 0x7F ? U_GCB_CONTROL
                                                             : U_GCB_OTHER)
                                  : u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
        bool joins = false;
        switch (kind) {
        case U_GCB_OTHER:
            break;
        case U_GCB_CONTROL:
        case U_GCB_CR:
            break;
        case U_GCB_LF:
            joins = previous == U_GCB_CR;
            break;
        case U_GCB_EXTEND:
        case U_GCB_SPACING_MARK:
            joins = previous != U_GCB_CONTROL && previous != U_GCB_CR && previous != U_GCB_LF;
            break;
        default:
            return std::nullopt;
        }
        if (i > 0 && !joins) boundaries.push_back(i);
        previous = kind;
    }
    boundaries.push_back(text.size());
    return boundaries;
}

icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made)
            throw std::runtime_error(std::string("ICU character break iterator unavailable: ") +
                                     u_errorName(status));
        return made;
    }();
    return *iterator;
}

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::u32string decodeUTF8(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        std::size_t n = sequenceLength(utf8, i, c);
        if (n == 0) {
            out.push_back(replacementCharacter);
            i += 1;
        } else {
            out.push_back(c);
            i += n;
        }
    }
    return out;
}

std::string encodeUTF8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        std::size_t n = sequenceLength(bytes, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlank(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isLetterOrNumber(char32_t c) {
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

std::vector<std::u32string> splitLines(std::u32string_view text) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            lines.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> splitLines(std::string_view utf8) {
    std::vector<std::string> out;
    for (const auto& line : splitLines(decodeUTF8(utf8)))
        out.push_back(encodeUTF8(line));
    return out;
}

std::u32string trimBlanks(std::u32string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::u32string(text.substr(begin, end - begin));
}

std::vector<std::size_t> graphemeBoundaries(std::u32string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    // Plain ASCII needs no break iterator: every character is one code point, except a carriage
    // return followed by a line feed. Most scripts are ASCII, and this keeps lexing them fast.
    if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) {
        boundaries.reserve(text.size() + 1);
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (!(i < text.size() && text[i - 1] == U'\r' && text[i] == U'\n')) boundaries.push_back(i);
        return boundaries;
    }
    if (auto simple = simpleGraphemeBoundaries(text)) return std::move(*simple);
    // ICU works in UTF-16: remember which code point each UTF-16 unit starts.
    icu::UnicodeString utf16;
    std::vector<std::size_t> codePointAt;
    codePointAt.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
        utf16.append(static_cast<UChar32>(c));
        while (codePointAt.size() < static_cast<std::size_t>(utf16.length()))
            codePointAt.push_back(i);
    }
    codePointAt.push_back(text.size());
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(utf16);
    for (int32_t b = iterator.next(); b != icu::BreakIterator::DONE; b = iterator.next())
        boundaries.push_back(codePointAt[static_cast<std::size_t>(b)]);
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

std::size_t graphemeCount(std::string_view utf8) {
    return graphemeBoundaries(decodeUTF8(utf8)).size() - 1;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    std::u32string text = decodeUTF8(utf8);
    auto bounds = graphemeBoundaries(text);
    if (count + 1 >= bounds.size()) return std::string(utf8);
    return encodeUTF8(std::u32string_view(text).substr(0, bounds[count]));
}

std::string padRight(std::string_view utf8, std::size_t width) {
    std::size_t count = graphemeCount(utf8);
    std::string out(utf8);
    if (count < width) out.append(width - count, ' ');
    return out;
}

std::string padLeft(std::string_view utf8, std::size_t width) {
    std::size_t count = graphemeCount(utf8);
    if (count >= width) return std::string(utf8);
    return std::string(width - count, ' ') + std::string(utf8);
}

std::string lowercased(std::string_view utf8) {
    // Plain ASCII needs no tables; most script words are ASCII.
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<double> readNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod would skip leading white space; the language does not.
    unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // Only these can begin what strtod reads (a sign, digits, a point, "inf", "nan"): most words
    // of a script are no numbers, and they are told so without a copy.
    if (std::string_view("+-.0123456789iInN").find(static_cast<char>(first)) == std::string_view::npos)
        return std::nullopt;
    std::string copy(text); // NUL-terminated; an embedded NUL stops strtod early and fails below
    char* end = nullptr;
    errno = 0;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    int error = errno;
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (error == ERANGE && (std::isinf(value) || value == 0)) return std::nullopt;
    return value;
}

std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return std::to_string(static_cast<long long>(value));
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read the magnitude as unsigned so that -9223372036854775808 fits.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t limit = 9223372036854775807ULL;
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

} // namespace movlark::scripttext
