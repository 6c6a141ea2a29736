#include "Encoding/Muxing/MuxError.hpp"

namespace movlark {

namespace {

const char* caseName(MuxError::Case kind) {
    switch (kind) {
    case MuxError::Case::unexpectedLayout: return "unexpectedLayout";
    case MuxError::Case::unsupportedColorType: return "unsupportedColorType";
    case MuxError::Case::inconsistentCanvas: return "inconsistentCanvas";
    case MuxError::Case::encoderFailed: return "encoderFailed";
    case MuxError::Case::noFramesAppended: return "noFramesAppended";
    }
    return "unknown";
}

// A text value as a quoted literal: backslashes and quotes escaped so the form stays readable
// when a file name contains them.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

MuxError::MuxError(Case kind, std::string text, int64_t colorType)
    : kind_(kind), text_(std::move(text)), colorType_(colorType) {
    description_ = caseName(kind_);
    if (kind_ == Case::unexpectedLayout) description_ += "(" + quoted(text_) + ")";
    if (kind_ == Case::unsupportedColorType) description_ += "(" + std::to_string(colorType_) + ")";
}

MuxError MuxError::unexpectedLayout(std::string text) { return MuxError(Case::unexpectedLayout, std::move(text)); }

MuxError MuxError::unsupportedColorType(int64_t colorType) {
    return MuxError(Case::unsupportedColorType, {}, colorType);
}

} // namespace movlark
