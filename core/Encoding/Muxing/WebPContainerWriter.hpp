#pragma once

#include "Encoding/Muxing/ByteSink.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movlark {

// Writes an animated WebP front to back: the header (RIFF, VP8X with the canvas, ANIM) when it
// is made, then one ANMF chunk per frame as each is final, and at the end the two things only
// known then, the RIFF size and whether any frame has alpha, patched into the header. Nothing
// but the frame being written is held. Sink errors pass through.
class WebPContainerWriter {
public:
    // A coded picture's own chunks (ALPH, then VP8 or VP8L), as they are stored inside a frame.
    struct Picture {
        std::vector<uint8_t> chunks;
        bool alpha = false;
    };
    // The chunks of a whole still WebP file as libwebp's one-picture encoder writes it. None
    // when it is not such a file.
    static std::optional<Picture> pictureOf(std::span<const uint8_t> file);

    struct Frame {
        int x = 0; // even
        int y = 0; // even
        int width = 0;
        int height = 0;
        uint32_t durationMs = 0; // at most 24 bits
        bool blend = false;
        bool disposeToBackground = false;
    };

    // Writes the header at the sink's end. `loopCount`: 0 endless, at most 65535.
    WebPContainerWriter(ByteSink& sink, int width, int height, int loopCount);

    // False (and nothing written) when the frame does not fit the canvas or the file would pass
    // the 4 GiB a RIFF size holds.
    bool writeFrame(const Frame& frame, const Picture& picture);
    // Patches the header; false when no frame was written.
    bool finish();

private:
    ByteSink& sink_;
    int width_;
    int height_;
    int64_t start_;
    int64_t frames_ = 0;
    bool alpha_ = false;
};

} // namespace movlark
