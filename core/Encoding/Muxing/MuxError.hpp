#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace movlark {

// The error of byte sinks and animation muxers. It carries no sentence of its own: it is shown
// by its case name and, for the two cases with a value, the value in parentheses, e.g.
// `unexpectedLayout("not a GIF")` or `unsupportedColorType(3)`.
class MuxError : public std::exception {
public:
    enum class Case {
        // A byte stream is not laid out as expected, a sink is misused, or a file cannot be
        // created; the text says which.
        unexpectedLayout,
        // A PNG frame uses a colour type the APNG writer does not take (the value is the type).
        unsupportedColorType,
        // A frame's pixel size differs from the first frame's.
        inconsistentCanvas,
        // The one-image encoder behind a muxer, or the WebP encoder, failed.
        encoderFailed,
        // finish() before any frame was appended.
        noFramesAppended,
    };

    static MuxError unexpectedLayout(std::string text);
    static MuxError unsupportedColorType(int64_t colorType);
    static MuxError inconsistentCanvas() { return MuxError(Case::inconsistentCanvas); }
    static MuxError encoderFailed() { return MuxError(Case::encoderFailed); }
    static MuxError noFramesAppended() { return MuxError(Case::noFramesAppended); }

    Case kind() const { return kind_; }
    // The text of `unexpectedLayout`; empty for the other cases.
    const std::string& text() const { return text_; }
    // The value of `unsupportedColorType`; 0 for the other cases.
    int64_t colorType() const { return colorType_; }

    // The text form: case name, then the value in parentheses (a text between double quotes).
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const MuxError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && colorType_ == other.colorType_;
    }

private:
    explicit MuxError(Case kind, std::string text = {}, int64_t colorType = 0);

    Case kind_;
    std::string text_;
    int64_t colorType_;
    std::string description_;
};

} // namespace movlark
