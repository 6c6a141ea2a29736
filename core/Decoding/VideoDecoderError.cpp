/*
 * Builds the two errors a movie read can end in, each naming the file by its last path component.
 */
#include "Decoding/VideoDecoderError.hpp"

namespace movlark {

VideoDecoderError VideoDecoderError::noVideoTrack(const std::filesystem::path& url) {
    return VideoDecoderError(
        Kind::noVideoTrack, url, {},
        "No video track in " + url.filename().string() +
            ". The file may be empty or truncated - a recording that was killed rather than "
            "stopped cleanly never gets its moov atom written.");
}

VideoDecoderError VideoDecoderError::readFailed(const std::filesystem::path& url, std::string text) {
    // Composed before `text` is moved from: inside the call, argument order is unspecified and it
    // could already be empty.
    const std::string description = "Could not read " + url.filename().string() + ": " + text;
    return VideoDecoderError(Kind::readFailed, url, std::move(text), description);
}

} // namespace movlark
