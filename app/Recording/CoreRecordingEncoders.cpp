/*
 * Hands an encoding request on to the animation or the video encoder and returns that encoder's
 * own result. Each method picks an overload by whether the request carries a timeline, and refuses
 * a request without a frame store by returning false before any encoder is called.
 */
#include "Recording/CoreRecordingEncoders.hpp"

#include "Encoding/GIFEncoder.hpp"
#include "Encoding/VideoEncoder.hpp"

namespace movlark {

bool CoreRecordingEncoders::encodeAnimation(const Request& request) {
    if (!request.frameStore) return false;
    if (request.timeline)
        return GIFEncoder::encodeCompressed(*request.frameStore, *request.timeline, request.maxFps, request.loopCount,
                                            request.frameDiffing, request.deduplicate, request.format,
                                            request.destination, request.progress, request.frameTransform,
                                            request.splitTimes, request.webpQuality);
    // With no timeline the timing comes from request.fps alone; request.maxFps and
    // request.splitTimes are not read on this path.
    return GIFEncoder::encodeCompressed(*request.frameStore, request.fps, request.loopCount, request.frameDiffing,
                                        request.deduplicate, request.format, request.destination, request.progress,
                                        request.frameTransform, request.webpQuality);
}

bool CoreRecordingEncoders::encodeVideo(const Request& request) {
    if (!request.frameStore) return false;
    VideoEncoder::Progress progress;
    // The callback is copied into the wrapper, and wrapped only when set: otherwise the encoder
    // gets a default-constructed Progress instead of a wrapper around an empty callback.
    if (request.progress) progress = [report = request.progress](int done, int total) { report(done, total); };
    if (request.timeline)
        return VideoEncoder::encodeCompressed(*request.frameStore, *request.timeline, request.maxFps,
                                              request.deduplicate, request.destination, {}, progress,
                                              request.frameTransform, request.splitTimes);
    return VideoEncoder::encodeCompressed(*request.frameStore, request.fps, request.deduplicate, request.destination, {},
                                          progress, request.frameTransform);
}

} // namespace movlark
