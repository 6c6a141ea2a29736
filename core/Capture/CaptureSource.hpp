#pragma once

#include "Encoding/StoredFrames.hpp"
#include "Types/Geometry.hpp"
#include "Types/TimestampedFrame.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

// One block of system audio with its presentation time and format, kept exactly as the audio
// layer delivered it. Defined by the audio capture layer; recorders only hold and hand over
// shared references to it.
class AudioSampleBuffer;
using AudioSampleBufferRef = std::shared_ptr<const AudioSampleBuffer>;

// A recorder: the region and window recorders here, the Simulator recorder elsewhere. Callers
// start a concrete recorder, then hold it as a CaptureSource until they stop it.
//
// Threads: callers call from their own worker threads, never the same recorder from two threads
// at once except that a stop may overlap a start still in progress (the stop then waits for it
// and stops the capture it set up). Frames are gathered on the recorder's own capture thread.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // Frames collected so far.
    virtual int64_t frameCount() const = 0;
    // Pixels per point of the captured content.
    virtual double scaleFactor() const = 0;
    // The captured area in global display points (origin top-left of the main display, y down).
    virtual Rect effectiveFrame() const = 0;
    // True when the frames show an arbitrary rectangle rather than a whole window.
    virtual bool isRegionCapture() const = 0;
    // Stops capturing (blocking until the capture thread has ended) and hands over the frames
    // collected, in time order. Never fails; a second call returns what came since (nothing).
    // A source that delivers frames only when the picture changes gives the last frame the
    // `duration` it stayed on screen until the stop, so the recording keeps its length.
    virtual std::vector<TimestampedFrame> stopAndCollectFrames() = 0;
    // The same frames kept compressed: what a caller that holds a recording until it renders
    // takes, so a long recording does not sit decoded in memory. By default the collected frames
    // are compressed; recorders that keep their frames compressed anyway hand them over as they are.
    virtual StoredFrames stopAndKeepFrames() { return StoredFrames::keep(stopAndCollectFrames()); }
    // Hands over the system-audio buffers collected so far, in arrival order.
    virtual std::vector<AudioSampleBufferRef> collectAudioSamples() = 0;
    // The instant of the frames' time zero (the first kept frame), in seconds on the steady clock
    // (std::chrono::steady_clock since its epoch); none before the first frame or when the source
    // times its frames on a clock of its own.
    virtual std::optional<double> clockOrigin() const { return std::nullopt; }
    // Releases what the recorder left behind; nothing by default.
    virtual void cleanup() {}
};

} // namespace movlark
