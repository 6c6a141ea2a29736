#include "Encoding/KeepList.hpp"

#include "Concurrency/CurrentTask.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Platform/ImageCodec.hpp"

namespace movlark {

std::vector<KeepEntry> buildKeepList(const CompressedFrameStore& store, double slot, bool deduplicate) {
    std::vector<KeepEntry> keep;
    Image previousImage;
    int64_t previousIndex = -1;
    double pending = 0;
    const int64_t count = store.count();
    for (int64_t i = 0; i < count; ++i) {
        CurrentTask::checkCancelled();
        Image image = ImageCodec::decodeFirstImage(store.data(i));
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

} // namespace movlark
