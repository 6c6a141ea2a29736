#pragma once

#include "Encoding/GIFEncoder.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Types/FrameList.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Writes a finished list of frames to a file in any output format and returns the file's size.
// GIF, WebP and APNG stream through the format's muxer into a hidden part file beside the
// destination (".<name>.<UUID>.part"), which replaces the destination only once complete: the
// destination never holds a half-written file, an earlier file there survives a failed encode,
// and no part file is left behind either way. MP4 goes to the video encoder, which does the same.
// Runs on the calling thread; cancellation (CurrentTask) is checked before every frame and before
// the muxer finishes, and is then reported as a mux failure.
struct SequenceEncoder {
    // The encode of `format` failed. It has no text of its own: the underlying error was logged
    // as "MovlarkCore: <format label> mux failed: <error text>" before it was thrown (except for an
    // empty frame list and an MP4 writer that reported no success, which log nothing).
    class EncodingFailure : public std::exception {
    public:
        explicit EncodingFailure(OutputFormat format);
        OutputFormat format() const { return format_; }
        const char* what() const noexcept override { return text_.c_str(); }
        bool operator==(const EncodingFailure& other) const { return format_ == other.format_; }

    private:
        OutputFormat format_;
        std::string text_;
    };

    // `loopCount`: total plays, 0 endless (not used for MP4). `paletteStrategy` and
    // `frameDiffing`: GIF only. `fps`: the MP4 frame rate, estimated from the frames (fallback 30)
    // when absent. `progress` gets (phase, done, total) on the calling thread.
    // Throws EncodingFailure; std::filesystem::filesystem_error when the part file cannot be made
    // (before any work), flushed or moved onto the destination; and for MP4 whatever
    // VideoEncoder::encode throws.
    // The frames are read one at a time, in order (a list drawn on demand is never held whole).
    static int64_t encode(const FrameList& frames, OutputFormat format, const std::filesystem::path& to,
                          int64_t loopCount, PaletteStrategy paletteStrategy, bool frameDiffing,
                          std::optional<int64_t> fps, const GIFEncoder::PhaseProgress& progress = {});
};

} // namespace movlark
