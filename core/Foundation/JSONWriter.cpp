/*
 * Turns a JSONValue into text by walking it recursively and appending to one output string. The
 * depth passed down serves only the indentation of the pretty layout. String values and object
 * keys share one quoting path, which repairs ill-formed UTF-8 before escaping. A number that
 * cannot be written throws out of the whole walk, so a caller of write gets the complete text or
 * none.
 */
#include "Foundation/JSONWriter.hpp"

#include "Foundation/UTF8Text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace movlark::JSONWriter {

namespace {

void appendEscaped(std::string& out, std::string_view text, bool escapeSlash) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and so less than
        // 0x20. As unsigned they fail that test, and multi-byte UTF-8 passes through unchanged.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += escapeSlash ? "\\/" : "/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    // Only ill-formed text pays for a repaired copy.
    if (UTF8Text::isValid(text))
        appendEscaped(out, text, true);
    else
        appendEscaped(out, UTF8Text::repaired(text), true);
    out += '"';
}

void appendNewline(std::string& out, int depth) {
    out += '\n';
    // Two spaces a level, so depth 2 indents by four.
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void appendValue(std::string& out, const JSONValue& value, JSONLayout layout, int depth) {
    const bool pretty = layout == JSONLayout::pretty;
    switch (value.kind()) {
    case JSONValue::Kind::string:
        appendQuoted(out, *value.stringPointer());
        return;
    case JSONValue::Kind::number:
        out += number(*value.numberValue());
        return;
    case JSONValue::Kind::boolean:
        out += *value.boolValue() ? "true" : "false";
        return;
    case JSONValue::Kind::null:
        out += "null";
        return;
    case JSONValue::Kind::array: {
        const auto& elements = *value.arrayPointer();
        out += '[';
        bool first = true;
        for (const JSONValue& element : elements) {
            if (!first) out += ',';
            first = false;
            if (pretty) appendNewline(out, depth + 1);
            appendValue(out, element, layout, depth + 1);
        }
        // The closing bracket returns to the container's own depth, on a line of its own only when
        // something was written before it; an empty array stays "[]".
        if (pretty && !elements.empty()) appendNewline(out, depth);
        out += ']';
        return;
    }
    case JSONValue::Kind::object: {
        const auto& members = *value.objectPointer();
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) { // std::map: ascending byte order of keys
            if (!first) out += ',';
            first = false;
            if (pretty) appendNewline(out, depth + 1);
            appendQuoted(out, key);
            out += pretty ? " : " : ":";
            appendValue(out, member, layout, depth + 1);
        }
        if (pretty && !members.empty()) appendNewline(out, depth);
        out += '}';
        return;
    }
    }
}

} // namespace

std::string number(double value) {
    // Must precede the rest: JSON has no spelling for these values, and to_chars would write them
    // as "nan" or "inf".
    if (!std::isfinite(value)) {
        throw JSONWriteError(std::string("Cannot write the non-finite number ") +
                             (std::isnan(value) ? "NaN" : (value > 0 ? "+Infinity" : "-Infinity")) +
                             " as JSON");
    }
    // Whole numbers in the range where every integer is exact print as integers, without "-0".
    if (value == std::trunc(value) && std::fabs(value) < 1e17) {
        // Below 1e17 the value fits in 64 signed bits. 5.0 gives "5", and -0.0 gives "0" because
        // the integer has no negative zero; 1e17 itself takes the path below.
        return std::to_string(static_cast<std::int64_t>(value));
    }
    char buffer[64];
    // The shortest form of a double needs at most 24 characters, so the buffer always suffices and
    // ec is left unread.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value); // shortest round trip
    return std::string(buffer, end);
}

std::string quoted(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

// Repairs the text as appendQuoted does, but the caller decides about the slash: a/b becomes a\/b
// with escapeSlash and stays a/b without it.
std::string escapedContents(std::string_view text, bool escapeSlash) {
    std::string out;
    if (UTF8Text::isValid(text))
        appendEscaped(out, text, escapeSlash);
    else
        appendEscaped(out, UTF8Text::repaired(text), escapeSlash);
    return out;
}

std::string write(const JSONValue& value, JSONLayout layout) {
    std::string out;
    appendValue(out, value, layout, 0);
    return out;
}

} // namespace movlark::JSONWriter
