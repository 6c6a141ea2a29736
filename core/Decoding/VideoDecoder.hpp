#pragma once

#include "Decoding/VideoDecoderError.hpp"
#include "Types/TimestampedFrame.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace movlark {

// A movie file to frames: every decodable picture of its first video track, in the order the
// reader delivers them, timed in seconds from the first picture that has a time. Runs on the
// calling thread and checks CurrentTask for cancellation before each sample.
struct VideoDecoder {
    // Applied to every returned picture (never to skipped samples); called on the decoding thread.
    using Downscale = std::function<Image(const Image&)>;

    // Throws VideoDecoderError (readFailed when the file cannot be read, noVideoTrack when it has
    // no video track or no picture decodes) or CancellationError.
    static std::vector<TimestampedFrame> decode(const std::filesystem::path& url,
                                                const Downscale& downscale = {});
    // The same pictures handed to `take` one at a time (picture, seconds), so the caller decides
    // what is kept. Throws as `decode`, noVideoTrack also when no picture was handed over.
    static void decodeEach(const std::filesystem::path& url, const Downscale& downscale,
                           const std::function<void(Image image, double timestamp)>& take);
};

} // namespace movlark
