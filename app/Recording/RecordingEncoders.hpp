#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/Muxing/WebPAnimationEncoder.hpp"
#include "Types/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace movlark {

// The core encoders as the recording controller calls them: one blocking call per pass, made on
// the controller's encoding worker, cancelled through that worker's current task (the call then
// throws CancellationError). A call that throws or returns false leaves no file at the
// destination that it wrote.
class RecordingEncoders {
public:
    using Progress = std::function<void(int64_t done, int64_t total)>;
    using FrameTransform = std::function<Image(const Image& image, double timeSeconds)>;

    struct Request {
        std::shared_ptr<CompressedFrameStore> frameStore;
        std::shared_ptr<const FrameTimeline> timeline; // none: every frame lasts 1/fps
        int fps = 30;                                  // the capture's rate
        int maxFps = 30;                               // frames closer than 1/maxFps merge
        int64_t loopCount = 0;
        bool frameDiffing = false;
        bool deduplicate = false;
        OutputFormat format = OutputFormat::gif;
        std::filesystem::path destination;
        Progress progress;
        FrameTransform frameTransform;
        // Recording-clock times where a kept frame is split (annotation starts), so a drawing
        // over a still picture appears when it was made.
        std::vector<double> splitTimes;
        WebPAnimationEncoder::Quality webpQuality = WebPAnimationEncoder::Quality::defaultQuality();
    };

    virtual ~RecordingEncoders() = default;

    // GIF, WebP and APNG. True when the file was written; false when no frame could be used.
    virtual bool encodeAnimation(const Request& request) = 0;
    // MP4 (loop count, frame diffing and WebP quality play no part). Throws VideoEncoderError
    // when the writer fails.
    virtual bool encodeVideo(const Request& request) = 0;
};

} // namespace movlark
