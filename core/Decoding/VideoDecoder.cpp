#include "Decoding/VideoDecoder.hpp"

#include "Concurrency/CurrentTask.hpp"
#include "Decoding/MovieReader.hpp"

#include <cmath>
#include <optional>

namespace movlark {

std::vector<TimestampedFrame> VideoDecoder::decode(const std::filesystem::path& url,
                                                   const Downscale& downscale) {
    MovieReader reader(url);
    std::vector<TimestampedFrame> frames;
    std::optional<double> start;
    for (;;) {
        CurrentTask::checkCancelled();
        auto sample = reader.next();
        if (!sample) break;
        auto* picture = std::get_if<MovieReader::Picture>(&*sample);
        if (!picture || !std::isfinite(picture->seconds)) continue;
        // The first timed sample fixes the origin even when its picture cannot be used.
        if (!start) start = picture->seconds;
        if (!picture->image) continue;
        Image image = downscale ? downscale(picture->image) : picture->image;
        const double timestamp = picture->seconds - *start;
        frames.emplace_back(std::move(image), timestamp, timestamp);
    }
    if (frames.empty()) throw VideoDecoderError::noVideoTrack(url);
    return frames;
}

} // namespace movlark
