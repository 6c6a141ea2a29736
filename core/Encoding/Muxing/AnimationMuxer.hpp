#pragma once

#include "Types/Image.hpp"

namespace movlark {

// An animated-image writer that takes frames one at a time and pushes the file into the byte
// sink it was created with. Used from one thread from creation to finish(); after finish()
// nothing more is appended. A muxer never closes or discards its sink: the creator closes a
// file sink on success and discards it when append or finish threw (or the work was cancelled).
class AnimationMuxer {
public:
    virtual ~AnimationMuxer() = default;

    // Adds one frame shown for `delaySeconds`. Throws MuxError (or a sink's error).
    virtual void append(const Image& image, double delaySeconds) = 0;
    // Writes whatever ends the file. Throws MuxError::noFramesAppended before any frame.
    virtual void finish() = 0;
};

} // namespace movlark
