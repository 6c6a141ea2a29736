/*
 * Builds the errors thrown by sinks and muxers, with their printable form composed once at
 * construction. The factories choose a case and its value, and the constructor stores both and
 * derives the description from them. Later calls to description or what only hand out that stored
 * string, so what has nothing to allocate.
 */
#include "Encoding/Muxing/MuxError.hpp"

namespace movlark {

namespace {

const char* caseName(MuxError::Case kind) {
    switch (kind) {
    case MuxError::Case::unexpectedLayout:
        return "unexpectedLayout";
    case MuxError::Case::unsupportedColorType:
        return "unsupportedColorType";
    case MuxError::Case::inconsistentCanvas:
        return "inconsistentCanvas";
    case MuxError::Case::encoderFailed:
        return "encoderFailed";
    case MuxError::Case::noFramesAppended:
        return "noFramesAppended";
    }
    return "unknown";
}

// Appends a text value as a quoted literal: backslashes and quotes escaped so the form stays
// readable when a file name contains them.
void appendQuoted(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        // The backslash goes in ahead of the character it escapes: a"b becomes "a\"b".
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

} // namespace

MuxError::MuxError(Case kind, std::string text, int64_t colorType)
    : kind_(kind), text_(std::move(text)), colorType_(colorType) {
    // Only the members are read from here on, because the text parameter has already been moved
    // from.
    description_.assign(caseName(kind_));
    if (kind_ == Case::unexpectedLayout) {
        description_.push_back('(');
        appendQuoted(description_, text_);
        description_.push_back(')');
    } else if (kind_ == Case::unsupportedColorType) {
        description_.push_back('(');
        description_.append(std::to_string(colorType_));
        description_.push_back(')');
    }
}

MuxError MuxError::unexpectedLayout(std::string text) {
    return MuxError(Case::unexpectedLayout, std::move(text));
}

MuxError MuxError::unsupportedColorType(int64_t colorType) {
    return MuxError(Case::unsupportedColorType, {}, colorType);
}

} // namespace movlark
