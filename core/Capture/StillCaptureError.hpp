#pragma once

#include "Capture/StillFormat.hpp"

#include <exception>
#include <string>

namespace movlark {

// The failures of still capture.
class StillCaptureError : public std::exception {
public:
    enum class Kind {
        // The image file could not be created or finished in the format.
        encodingFailed,
        // The screenshot failed, or a file held no readable image; carries the reason.
        captureFailed,
        // The image was encoded but the file could not be written (no such folder, a folder in
        // the way, no permission, a full disk); carries the system's reason.
        writeFailed,
    };

    static StillCaptureError encodingFailed(StillFormat format) {
        return StillCaptureError(Kind::encodingFailed, format, {});
    }
    static StillCaptureError captureFailed(std::string text) {
        return StillCaptureError(Kind::captureFailed, StillFormat::png, std::move(text));
    }
    static StillCaptureError writeFailed(StillFormat format, std::string text) {
        return StillCaptureError(Kind::writeFailed, format, std::move(text));
    }

    Kind kind() const { return kind_; }
    // The format of encodingFailed and writeFailed.
    StillFormat format() const { return format_; }
    // The text of captureFailed and writeFailed.
    const std::string& text() const { return text_; }

    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    StillCaptureError(Kind kind, StillFormat format, std::string text)
        : kind_(kind), format_(format), text_(std::move(text)), description_(describe(kind, format, text_)) {}

    static std::string describe(Kind kind, StillFormat format, const std::string& text) {
        switch (kind) {
        case Kind::encodingFailed:
            return "Could not encode the image as " + std::string(rawValue(format)) + ".";
        case Kind::captureFailed:
            return "Screen capture failed: " + text;
        case Kind::writeFailed:
            return "Could not write the " + std::string(rawValue(format)) + " image: " + text;
        }
        return text;
    }

    Kind kind_;
    StillFormat format_;
    std::string text_;
    std::string description_;
};

} // namespace movlark
