#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Encoding/Muxing/AnimationMuxer.hpp"
#include "Encoding/Muxing/ByteSink.hpp"
#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Encoding/Muxing/WebPAnimationEncoder.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/RenderPhase.hpp"
#include "Types/FrameList.hpp"
#include "Types/Image.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace movlark {

// The GIF encoder: a set of stateless operations.
struct GIFEncoder {
    // ---- Frame comparison (GIFEncoderFrameComparison.cpp) ----
    // Shared by every encoder and transform that keeps or drops repeated frames.

    // Whether `b` repeats `a` closely enough to be dropped: every pixel is compared, and no byte
    // may differ by more than 10, so any visible change (one typed character) keeps the frame.
    // Never similar when the sizes differ or either image is null or empty.
    static bool compressedFramesAreSimilar(const Image& a, const Image& b);

    // The difference frame of GIF frame diffing: fully transparent except the pixels where one of
    // B, G, R differs from `previous` by more than `tolerance`, which take `current`'s colour with
    // alpha 255 (a partly transparent pixel kept this way becomes opaque). A null image when
    // `previous` is null or the sizes differ; the caller then writes the full frame.
    static Image createDiffFrame(const Image& current, const Image& previous, int tolerance);
    // The same, also giving the smallest rectangle around the drawn pixels in `drawn` (none when
    // nothing changed, or when the result is null), so the caller need not scan the diff again.
    static Image createDiffFrame(const Image& current, const Image& previous, int tolerance,
                                 std::optional<ChangedRegion::PixelRegion>& drawn);

    // ---- Palette pass (GIFEncoderPalette.cpp) ----

    // Progress tagged with the phase it belongs to: (phase, done, total).
    using PhaseProgress = std::function<void(RenderPhase phase, int64_t done, int64_t total)>;

    struct PalettePassResult {
        FrameList frames;
        bool frameDiffing = false; // what the GIF muxer should do
        // The caller's progress tagged as the encode phase; empty without progress.
        std::function<void(int64_t done, int64_t total)> onEncode;
    };

    // Applies a palette strategy before muxing, where it makes sense: GIF output without frame
    // diffing (diff frames need their own tables). Other formats get the frames back with
    // diffing off; GIF with diffing gets them back with diffing on. Palette work reports through
    // `progress` tagged `palette`; `onEncode` is for the encode step that follows.
    static PalettePassResult palettePass(const FrameList& frames, PaletteStrategy paletteStrategy,
                                         bool frameDiffing, OutputFormat format,
                                         const PhaseProgress& progress);

    // ---- Encoding (GIFEncoderCompressed.cpp, GIFEncoderEncode.cpp, GIFEncoderMuxer.cpp) ----
    // GIF, WebP and APNG through the streaming muxer of the format; MP4 is refused (the video
    // encoder writes it). Everything runs synchronously on the calling thread, which is also where
    // `progress` and `frameTransform` are called, in frame order. Cancellation is the calling
    // task's (CurrentTask): it is tested before every frame and before finishing.

    // (completed, total) after each frame.
    using Progress = std::function<void(int64_t completed, int64_t total)>;
    // Redraws one frame (annotations are burnt in here): the decoded image and the frame's start on
    // the output time line, in seconds. A null result writes nothing for that frame.
    using FrameTransform = std::function<Image(const Image& image, double timeSeconds)>;

    // Changes of up to this much per channel count as unchanged when the compressed path diffs.
    static constexpr int64_t kCompressedDiffTolerance = 10;

    // The recording's path: reads `frameStore` twice. The keep pass decodes every blob once and,
    // with `deduplicate`, drops frames similar to the last kept one (compressedFramesAreSimilar),
    // adding their 1/fps slot to that frame's delay; undecodable blobs lengthen the frame before
    // them. The write pass decodes each kept blob again, passes it through `frameTransform` and
    // appends it. At most the last kept and the current frame are decoded at any time.
    // Frame diffing (tolerance 10) applies to GIF only; `webpQuality` to WebP only.
    //
    // The file is written through a part file beside the destination (see FileByteSink): the
    // destination changes only when the whole file is in place.
    //
    // Returns false, touching nothing, when the store is empty or no blob decodes. Throws: a
    // store read error; MuxError::unexpectedLayout("could not create <name>") for the
    // destination; MuxError::unexpectedLayout("mp4 has no animation muxer") for mp4 (after the
    // keep pass); the muxer's errors; CancellationError; a std::system_error when the finished
    // file cannot be flushed or moved into place. Whenever it throws, the part file is removed and
    // the destination is as it was. Logs nothing: the caller shows the error.
    static bool encodeCompressed(
        const CompressedFrameStore& frameStore, int fps, int64_t loopCount, bool frameDiffing,
        bool deduplicate, OutputFormat format, const std::filesystem::path& toFileURL,
        const Progress& progress = {}, const FrameTransform& frameTransform = {},
        WebPAnimationEncoder::Quality webpQuality = WebPAnimationEncoder::Quality::defaultQuality());
    // The recording's path over blobs with capture times: as above, except that the frames and
    // their delays come from buildKeepList's timeline form (capture times, thinning to `maxFps`,
    // splits at `splitTimes`), and the transform is given each entry's time on the recording
    // clock.
    static bool encodeCompressed(
        const CompressedFrameStore& frameStore, const FrameTimeline& timeline, double maxFps,
        int64_t loopCount, bool frameDiffing, bool deduplicate, OutputFormat format,
        const std::filesystem::path& toFileURL, const Progress& progress = {},
        const FrameTransform& frameTransform = {}, const std::vector<double>& splitTimes = {},
        WebPAnimationEncoder::Quality webpQuality = WebPAnimationEncoder::Quality::defaultQuality());
    // The same over blobs in memory (wrapped in an InMemoryFrameStore).
    static bool encodeCompressed(
        std::vector<std::vector<uint8_t>> frames, int fps, int64_t loopCount, bool frameDiffing,
        bool deduplicate, OutputFormat format, const std::filesystem::path& toFileURL,
        const Progress& progress = {}, const FrameTransform& frameTransform = {},
        WebPAnimationEncoder::Quality webpQuality = WebPAnimationEncoder::Quality::defaultQuality());

    // Decoded frames, each with its own delay, to the file's bytes (frame diffing as given, with
    // tolerance 0; WebP at quality 75, lossy). None for no frames (nothing logged) and on any
    // failure, cancellation included, which logs "MovlarkCore: <label> mux failed: <error>".
    static std::optional<std::vector<uint8_t>> encode(const std::vector<ProcessedFrame>& frames,
                                                      int64_t loopCount, bool frameDiffing,
                                                      OutputFormat format, const Progress& progress = {});
    // The same into a file, through a part file beside it. False for no frames (the destination
    // untouched, nothing logged) and on any failure, which removes the part file, leaves the
    // destination as it was and logs the line above. Never throws.
    static bool encodeToFile(const std::vector<ProcessedFrame>& frames, int64_t loopCount, bool frameDiffing,
                             OutputFormat format, const std::filesystem::path& toFileURL,
                             const Progress& progress = {});
    // The palette pass first (it may quantize the frames and decides the frame diffing), then the
    // form above; progress arrives tagged with the phase it belongs to.
    static std::optional<std::vector<uint8_t>> encode(const std::vector<ProcessedFrame>& frames,
                                                      int64_t loopCount, PaletteStrategy paletteStrategy,
                                                      bool frameDiffing, OutputFormat format,
                                                      const PhaseProgress& progress = {});
    static bool encodeToFile(const std::vector<ProcessedFrame>& frames, int64_t loopCount,
                             PaletteStrategy paletteStrategy, bool frameDiffing, OutputFormat format,
                             const std::filesystem::path& toFileURL, const PhaseProgress& progress = {});
    // Images shown 1/fps each, no progress.
    static std::optional<std::vector<uint8_t>> encode(const std::vector<Image>& frames, int fps,
                                                      int64_t loopCount, bool frameDiffing,
                                                      OutputFormat format);

    // The muxer a format is written with, over `sink`: GIFMuxer (with the frame diffing and
    // tolerance), WebPMuxerAdapter (with `webpQuality`) or APNGMuxer. Throws
    // MuxError::unexpectedLayout("mp4 has no animation muxer") for mp4.
    static std::unique_ptr<AnimationMuxer> makeMuxer(OutputFormat format, std::shared_ptr<ByteSink> sink,
                                                     int64_t loopCount, bool frameDiffing,
                                                     int64_t diffTolerance,
                                                     WebPAnimationEncoder::Quality webpQuality);
    // "MovlarkCore: " + the format's label + " mux failed: " + description, to the system log.
    static void logMuxFailure(OutputFormat format, std::string_view description);
};

} // namespace movlark
