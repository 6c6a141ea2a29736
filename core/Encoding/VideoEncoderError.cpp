#include "Encoding/VideoEncoderError.hpp"

#include <cmath>

namespace movlark {

VideoEncoderError VideoEncoderError::writerStalled(double seconds) {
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
    error.domain_ = std::move(domain);
    error.code_ = code;
    error.message_ = std::move(message);
    return error;
}

} // namespace movlark
