#pragma once

#include "Recording/RecordingEncoders.hpp"

namespace movlark {

// The recording encoders of the core library: GIFEncoder for GIF, WebP and APNG, VideoEncoder
// for MP4 (no audio). With a timeline the frames keep their capture times and are thinned to
// maxFps; without one each lasts 1/fps. Stateless; any thread.
class CoreRecordingEncoders : public RecordingEncoders {
public:
    bool encodeAnimation(const Request& request) override;
    bool encodeVideo(const Request& request) override;
};

} // namespace movlark
