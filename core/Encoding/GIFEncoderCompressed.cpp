#include "Encoding/GIFEncoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/KeepList.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"

#include <algorithm>
#include <optional>

namespace movlark {

namespace {

// The write pass: decodes each kept blob again, passes it through the transform at the entry's
// time and appends it with the entry's delay.
bool writeKept(const CompressedFrameStore& frameStore, const std::vector<KeepEntry>& keep, int64_t loopCount,
               bool diffing, OutputFormat format, const std::filesystem::path& toFileURL,
               const GIFEncoder::Progress& progress, const GIFEncoder::FrameTransform& frameTransform,
               WebPAnimationEncoder::Quality webpQuality) {
    auto sink = std::make_shared<FileByteSink>(toFileURL);
    try {
        auto muxer = GIFEncoder::makeMuxer(format, sink, loopCount, diffing, GIFEncoder::kCompressedDiffTolerance,
                                           webpQuality);
        const auto total = static_cast<int64_t>(keep.size());
        // Blobs are decoded ahead on the pool while the muxer writes the frames before them;
        // the transform, the muxer and progress still see the frames one by one, in order.
        DecodeAheadWindow blobs(frameStore, dataIndexes(keep));
        for (int64_t k = 0; k < total; ++k) {
            CurrentTask::checkCancelled();
            const KeepEntry& entry = keep[static_cast<std::size_t>(k)];
            {
                Image image = blobs.next();
                if (image && frameTransform) image = frameTransform(image, entry.time);
                // A blob that decoded in the keep pass but not now appends nothing; its time and
                // its progress step still count.
                if (image) muxer->append(image, entry.delay);
            }
            if (progress) progress(k + 1, total);
        }
        CurrentTask::checkCancelled();
        muxer->finish();
        sink->close();
    } catch (...) {
        sink->discard();
        throw;
    }
    return true;
}

} // namespace

bool GIFEncoder::encodeCompressed(const CompressedFrameStore& frameStore, int fps, int64_t loopCount,
                                  bool frameDiffing, bool deduplicate, OutputFormat format,
                                  const std::filesystem::path& toFileURL, const Progress& progress,
                                  const FrameTransform& frameTransform,
                                  WebPAnimationEncoder::Quality webpQuality) {
    const int64_t count = frameStore.count();
    if (count <= 0) return false;
    const bool diffing = frameDiffing && format == OutputFormat::gif;
    // A rate below 1 would make every slot infinite; the callers' contract is at least 1.
    const double slot = 1.0 / std::max(fps, 1);

    const std::vector<KeepEntry> keep = buildKeepList(frameStore, slot, deduplicate);
    if (keep.empty()) return false;

    return writeKept(frameStore, keep, loopCount, diffing, format, toFileURL, progress, frameTransform,
                     webpQuality);
}

bool GIFEncoder::encodeCompressed(const CompressedFrameStore& frameStore, const FrameTimeline& timeline,
                                  double maxFps, int64_t loopCount, bool frameDiffing, bool deduplicate,
                                  OutputFormat format, const std::filesystem::path& toFileURL,
                                  const Progress& progress, const FrameTransform& frameTransform,
                                  const std::vector<double>& splitTimes, WebPAnimationEncoder::Quality webpQuality) {
    if (frameStore.count() <= 0) return false;
    const bool diffing = frameDiffing && format == OutputFormat::gif;
    const std::vector<KeepEntry> keep = buildKeepList(frameStore, timeline, maxFps, deduplicate, splitTimes);
    if (keep.empty()) return false;
    return writeKept(frameStore, keep, loopCount, diffing, format, toFileURL, progress, frameTransform,
                     webpQuality);
}

bool GIFEncoder::encodeCompressed(std::vector<std::vector<uint8_t>> frames, int fps, int64_t loopCount,
                                  bool frameDiffing, bool deduplicate, OutputFormat format,
                                  const std::filesystem::path& toFileURL, const Progress& progress,
                                  const FrameTransform& frameTransform,
                                  WebPAnimationEncoder::Quality webpQuality) {
    const InMemoryFrameStore store(std::move(frames));
    return encodeCompressed(store, fps, loopCount, frameDiffing, deduplicate, format, toFileURL, progress,
                            frameTransform, webpQuality);
}

} // namespace movlark
