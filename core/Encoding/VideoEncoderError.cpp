/*
 * Builds each kind of encoder error: a factory composes the full what() text first, because
 * runtime_error fixes it at construction, then fills in the fields that kind uses. The other
 * fields keep their defaults, which operator== compares too.
 */
#include "Encoding/VideoEncoderError.hpp"

#include <cmath>
#include <cstdio>

namespace movlark {

VideoEncoderError VideoEncoderError::writerStalled(double seconds) {
    // Only the text is rounded: 29.5 reads as 30s, while seconds() still returns 29.5.
    const long long whole = std::llround(seconds); // halves away from zero
    VideoEncoderError error(Kind::writerStalled, "Video writer stalled: an input stayed not-ready for " +
                                                     std::to_string(whole) +
                                                     "s (writerStalled). The partial file was removed.");
    error.seconds_ = seconds;
    return error;
}

VideoEncoderError VideoEncoderError::writerFailed(std::string domain, int64_t code, std::string message) {
    VideoEncoderError error(Kind::writerFailed, "Video writer failed (writerFailed, " + domain + " " +
                                                    std::to_string(code) + "): " + message +
                                                    " The partial file was removed.");
    // Moved only now, since building the text above still reads both strings.
    error.domain_ = std::move(domain);
    error.code_ = code;
    error.message_ = std::move(message);
    return error;
}

VideoEncoderError VideoEncoderError::frameRefused(double seconds) {
    char at[32];
    // Three decimals in the text: a start at 1/600 s reads 0.002.
    std::snprintf(at, sizeof at, "%.3f", seconds);
    VideoEncoderError error(Kind::frameRefused, std::string("Video writer refused the frame at ") + at +
                                                    "s (frameRefused). The partial file was removed.");
    error.seconds_ = seconds;
    return error;
}

} // namespace movlark
