#include "Recording/FailureCause.hpp"

#include "Encoding/CompressedFrameStoreError.hpp"
#include "Encoding/VideoEncoderError.hpp"

#include <system_error>

namespace movlark {

std::string systemReason(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    if (const auto* store = dynamic_cast<const CompressedFrameStoreError*>(&error)) return store->cause();
    // The muxer's own text ("No space left on device") of a writer that failed.
    if (const auto* video = dynamic_cast<const VideoEncoderError*>(&error))
        if (video->kind() == VideoEncoderError::Kind::writerFailed) return video->message();
    return {};
}

std::string systemReason(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return systemReason(e);
    } catch (...) {
        return {};
    }
}

std::string withCause(const std::string& message, const std::string& cause) {
    if (cause.empty()) return message;
    return message + " Reason: " + cause + ".";
}

} // namespace movlark
