#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace movlark {

// Why the MP4 encoder gave up after the writer had started. Every case removes the partial file
// before it is thrown, and its description says so.
class VideoEncoderError : public std::runtime_error {
public:
    enum class Kind {
        writerStalled, // an input stayed not ready for `seconds()` (always 30)
        writerFailed,  // the writer failed: `domain()`, `code()` and `message()` of its error
        frameRefused,  // the writer refused the picture starting at `seconds()` without failing
    };

    static VideoEncoderError writerStalled(double seconds);
    static VideoEncoderError writerFailed(std::string domain, int64_t code, std::string message);
    static VideoEncoderError frameRefused(double seconds);

    Kind kind() const { return kind_; }
    double seconds() const { return seconds_; }
    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    const std::string& message() const { return message_; }
    // The user-facing text (also what()).
    std::string description() const { return what(); }

    friend bool operator==(const VideoEncoderError& a, const VideoEncoderError& b) {
        return a.kind_ == b.kind_ && a.seconds_ == b.seconds_ && a.domain_ == b.domain_ &&
               a.code_ == b.code_ && a.message_ == b.message_;
    }

private:
    VideoEncoderError(Kind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}

    Kind kind_;
    double seconds_ = 0;
    std::string domain_;
    int64_t code_ = 0;
    std::string message_;
};

} // namespace movlark
