/*
 * Checks, repairs, trims, lower-cases and compares UTF-8 text. decodeAt underlies all of it: it
 * reads one code point or one ill-formed stretch and always consumes at least one byte, so the
 * loops that step by its length end. Lower-casing and comparison take a short path for ASCII and
 * otherwise go through ICU, each with a second attempt when the first buffer is too small. No
 * state is kept between calls.
 */
#include "Foundation/UTF8Text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/unorm2.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace movlark::UTF8Text {

namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t codePoint; // kInvalid for an ill-formed sequence
    std::size_t length; // bytes consumed: the sequence, or the maximal ill-formed subpart (at least 1)
};

// One code point at `pos`, following the table of well-formed byte sequences: the second byte's
// range depends on the lead byte (this is what excludes overlong forms, surrogates and values
// above U+10FFFF).
Decoded decodeAt(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    int trailing = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        value = lead & 0x0F;
        // After E0 a second byte below A0 would spell a value under U+0800, which fits in two
        // bytes; after ED one above 9F would spell a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Stray trailing bytes (80 to BF), C0, C1 and F5 to FF can start no sequence.
        return {kInvalid, 1};
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < trailing; ++k, ++i) {
        if (i >= s.size()) return {kInvalid, i - pos};
        unsigned char b = byte(i);
        unsigned char lo = k == 0 ? low : 0x80;
        unsigned char hi = k == 0 ? high : 0xBF;
        // The offending byte is not consumed, as it may start a character: E2 82 41 gives one
        // ill-formed stretch of 2 bytes, and then "A".
        if (b < lo || b > hi) return {kInvalid, i - pos};
        value = (value << 6) | (b & 0x3F);
    }
    return {value, i - pos};
}

// The code point that ends at `end` (exclusive) in well-formed text, with its start.
std::size_t previousStart(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4)
        --start;
    return start;
}

bool isWhitespaceOrNewline(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // Stops before U+200B, the zero-width space, which is therefore not trimmed.
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isASCII(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// NFC of well-formed UTF-8 through ICU's UTF-16 normaliser; empty optional-like flag on failure.
bool normalizedNFC(std::string_view text, std::u16string& out) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return false;
    std::u16string utf16;
    // Enough for every input: one to three bytes become one unit, and four bytes become two.
    utf16.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Decoded d = decodeAt(text, pos);
        char32_t c = d.codePoint == kInvalid ? 0xFFFD : d.codePoint;
        pos += d.length;
        if (c >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            utf16.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            utf16.push_back(static_cast<char16_t>(c));
        }
    }
    std::vector<UChar> buffer(utf16.size() * 3 + 16);
    int32_t length = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(utf16.data()),
                                      static_cast<int32_t>(utf16.size()), buffer.data(),
                                      static_cast<int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU functions return at once when handed a failed status, so it must be cleared before
        // the retry. `length` then holds the size the first call found it needs.
        status = U_ZERO_ERROR;
        buffer.resize(static_cast<std::size_t>(length));
        length = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(utf16.data()),
                                  static_cast<int32_t>(utf16.size()), buffer.data(),
                                  static_cast<int32_t>(buffer.size()), &status);
    }
    if (U_FAILURE(status)) return false;
    out.assign(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(length));
    return true;
}

} // namespace

// Must walk the bytes just as repaired does, which reserves by this result: "a", FF, "b" counts 1
// + 3 + 1 = 5.
std::size_t repairedSize(std::string_view bytes) {
    std::size_t size = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        Decoded d = decodeAt(bytes, pos);
        size += d.codePoint == kInvalid ? kReplacement.size() : d.length;
        pos += d.length;
    }
    return size;
}

std::string repaired(std::string_view bytes) {
    std::string out;
    // Sized exactly: growing by doubling would hold up to twice a large text's size.
    out.reserve(repairedSize(bytes));
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Decoded d = decodeAt(bytes, pos);
        if (d.codePoint == kInvalid)
            out += kReplacement;
        else
            out.append(bytes.substr(pos, d.length));
        pos += d.length;
    }
    return out;
}

bool isValid(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        Decoded d = decodeAt(bytes, pos);
        if (d.codePoint == kInvalid) return false;
        pos += d.length;
    }
    return true;
}

// Returns a view into `text`, so the caller's bytes must outlive it. Text of white space alone is
// used up by the first loop and gives an empty view.
std::string_view trimmedWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Decoded d = decodeAt(text, begin);
        if (d.codePoint == kInvalid || !isWhitespaceOrNewline(d.codePoint)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previousStart(text, end);
        Decoded d = decodeAt(text, start);
        // The length check stops at a stray trailing byte: for a space followed by 80, the step
        // back lands on the space, which ends one byte too early, so nothing is cut.
        if (d.codePoint == kInvalid || start + d.length != end || !isWhitespaceOrNewline(d.codePoint)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string lowercased(std::string_view text) {
    std::string input = repaired(text);
    if (isASCII(input)) {
        for (char& c : input)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return input;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) return input;
    // The size can change either way: U+0130 grows from 2 bytes to 3 ("i" and a combining dot),
    // while the Kelvin sign shrinks from 3 to 1.
    std::string out(input.size() * 3 + 16, '\0');
    int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                          input.data(), static_cast<int32_t>(input.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(length), '\0');
        length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), input.data(),
                                      static_cast<int32_t>(input.size()), &status);
    }
    // If ICU fails, the caller gets the repaired text with its case unchanged.
    if (U_FAILURE(status)) return input;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // NFC leaves ASCII as it is, so two differing ASCII texts cannot be equivalent. Both must be
    // ASCII for this: the Kelvin sign U+212A normalises to a plain "K".
    if (isASCII(a) && isASCII(b)) return false;
    std::u16string na, nb;
    // A failed normalisation counts as unequal. Ill-formed bytes take part as U+FFFD.
    if (!normalizedNFC(a, na) || !normalizedNFC(b, nb)) return false;
    return na == nb;
}

} // namespace movlark::UTF8Text
