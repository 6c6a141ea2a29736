/*
 * Turns a movie into timed frames by pulling samples from a MovieReader and passing each usable
 * picture on, optionally scaled down first. The collecting form is built on the form that hands
 * pictures over one by one, so both share their timing and errors.
 */
#include "Decoding/VideoDecoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Decoding/MovieReader.hpp"

#include <cmath>
#include <optional>

namespace movlark {

std::vector<TimestampedFrame> VideoDecoder::decode(const std::filesystem::path& url,
                                                   const Downscale& downscale) {
    std::vector<TimestampedFrame> frames;
    decodeEach(url, downscale, [&](Image image, double timestamp) {
        frames.emplace_back(std::move(image), timestamp, timestamp);
    });
    return frames;
}

void VideoDecoder::decodeEach(const std::filesystem::path& url, const Downscale& downscale,
                              const std::function<void(Image image, double timestamp)>& take) {
    // Opened with the defaults: no audio, and pictures as stored, without the track's rotation.
    MovieReader reader(url);
    bool any = false;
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
        // Times count from the origin: samples at 0.5 and 0.75 seconds become 0 and 0.25.
        const double timestamp = picture->seconds - *start;
        take(std::move(image), timestamp);
        any = true;
    }
    if (!any) throw VideoDecoderError::noVideoTrack(url);
}

} // namespace movlark
