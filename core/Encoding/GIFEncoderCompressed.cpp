#include "Encoding/GIFEncoder.hpp"

#include "Concurrency/CurrentTask.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Platform/ImageCodec.hpp"

#include <algorithm>
#include <optional>

namespace movlark {

namespace {

// One frame that will be written: which blob, and how long it shows (its own slot plus the
// slots of the frames dropped or undecodable after it).
struct KeepEntry {
    int64_t dataIndex = 0;
    double delay = 0;
};

Image decodeBlob(const std::vector<uint8_t>& blob) {
    return ImageCodec::decodeFirstImage(blob);
}

// The keep pass: decodes every blob once and decides which frames are written and for how
// long. Holds at most the last kept image and the current one. Nothing is written.
std::vector<KeepEntry> keepPass(const CompressedFrameStore& store, int64_t count, double slot,
                                bool deduplicate) {
    std::vector<KeepEntry> keep;
    Image previousImage;
    int64_t previousIndex = -1;
    double pending = 0;
    for (int64_t i = 0; i < count; ++i) {
        CurrentTask::checkCancelled();
        Image image = decodeBlob(store.data(i));
        if (!image) {
            pending += slot;
            continue;
        }
        // Compared with the last kept frame, not the one just before, so a slow drift is dropped
        // only until it has moved far enough.
        if (deduplicate && previousImage && GIFEncoder::compressedFramesAreSimilar(previousImage, image)) {
            pending += slot;
            continue;
        }
        // Undecodable frames before the first decodable one are lost here: pending restarts.
        if (previousIndex >= 0) keep.push_back({previousIndex, pending});
        previousImage = std::move(image);
        previousIndex = i;
        pending = slot;
    }
    if (previousIndex >= 0) keep.push_back({previousIndex, pending});
    return keep;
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

    const std::vector<KeepEntry> keep = keepPass(frameStore, count, slot, deduplicate);
    if (keep.empty()) return false;

    auto sink = std::make_shared<FileByteSink>(toFileURL);
    try {
        auto muxer = makeMuxer(format, sink, loopCount, diffing, kCompressedDiffTolerance, webpQuality);
        const auto total = static_cast<int64_t>(keep.size());
        double elapsed = 0;
        for (int64_t k = 0; k < total; ++k) {
            CurrentTask::checkCancelled();
            const KeepEntry& entry = keep[static_cast<std::size_t>(k)];
            {
                Image image = decodeBlob(frameStore.data(entry.dataIndex));
                // The transform sees the output time line: where this frame starts in the file.
                if (image && frameTransform) image = frameTransform(image, elapsed);
                // A blob that decoded in the keep pass but not now appends nothing; its time and
                // its progress step still count.
                if (image) muxer->append(image, entry.delay);
            }
            if (progress) progress(k + 1, total);
            elapsed += entry.delay;
        }
        CurrentTask::checkCancelled();
        muxer->finish();
    } catch (...) {
        sink->discard();
        throw;
    }
    sink->close();
    return true;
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
