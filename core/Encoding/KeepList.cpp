#include "Encoding/KeepList.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/GIFEncoder.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace movlark {

namespace {

// 0 ..< count: the keep pass reads every blob once, in order.
std::vector<int64_t> allIndexes(int64_t count) {
    std::vector<int64_t> indexes(static_cast<std::size_t>(std::max<int64_t>(0, count)));
    std::iota(indexes.begin(), indexes.end(), int64_t{0});
    return indexes;
}

} // namespace

std::vector<int64_t> dataIndexes(const std::vector<KeepEntry>& keep) {
    std::vector<int64_t> indexes;
    indexes.reserve(keep.size());
    for (const KeepEntry& entry : keep)
        indexes.push_back(entry.dataIndex);
    return indexes;
}

std::vector<KeepEntry> buildKeepList(const CompressedFrameStore& store, double slot, bool deduplicate) {
    std::vector<KeepEntry> keep;
    Image previousImage;
    int64_t previousIndex = -1;
    double pending = 0;
    const int64_t count = store.count();
    DecodeAheadWindow blobs(store, allIndexes(count));
    for (int64_t i = 0; i < count; ++i) {
        CurrentTask::checkCancelled();
        Image image = blobs.next();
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
    double elapsed = 0;
    for (KeepEntry& entry : keep) {
        entry.time = elapsed;
        elapsed += entry.delay;
    }
    return keep;
}

namespace {

struct KeptFrame {
    int64_t dataIndex = 0;
    double start = 0;
};

// Appends the parts of one kept frame that shows from `from` to `to`, cut at the split times
// inside it. A cut is pulled back so the part after it lasts at least `minimumPart`; a cut that
// would leave the part before it shorter than that moves onto the part's start instead (the part
// then takes the cut's time, showing its drawing a little early rather than late or never).
void appendParts(std::vector<KeepEntry>& keep, int64_t dataIndex, double from, double to,
                 const std::vector<double>& splitTimes, double minimumPart) {
    double partStart = from;
    double partTime = from;
    auto cut = std::upper_bound(splitTimes.begin(), splitTimes.end(), from);
    for (; cut != splitTimes.end() && *cut < to; ++cut) {
        const double at = std::min(*cut, to - minimumPart);
        if (at - partStart < minimumPart) {
            partTime = std::max(partTime, *cut);
            continue;
        }
        keep.push_back({dataIndex, at - partStart, partTime});
        partStart = at;
        partTime = *cut;
    }
    keep.push_back({dataIndex, to - partStart, partTime});
}

} // namespace

std::vector<KeepEntry> buildKeepList(const CompressedFrameStore& store, const FrameTimeline& timeline,
                                     double maxFps, bool deduplicate, const std::vector<double>& splitTimes) {
    const int64_t count = store.count();
    if (timeline.count() != count)
        throw std::invalid_argument("the frame timeline does not match the frame store");
    const double rate = std::isfinite(maxFps) && maxFps > 0 ? maxFps : kUnthinnedFps;
    const double slot = 1.0 / rate;
    // No picture shows for less than a slot. (A microsecond of slack keeps rounding in the
    // capture times from deferring frames that are exactly a slot apart.)
    const double thinningGap = slot - 1e-6;

    std::vector<KeptFrame> kept;
    Image lastKeptImage;
    // The newest frame, not yet written down: a later frame that arrives by the time it would
    // show replaces it, so the picture that stays on screen is always the last one captured.
    struct Pending {
        KeptFrame frame;
        Image image;
    };
    std::optional<Pending> pending;
    auto commit = [&] {
        kept.push_back(pending->frame);
        lastKeptImage = std::move(pending->image);
        pending.reset();
    };
    DecodeAheadWindow blobs(store, allIndexes(count));
    for (int64_t i = 0; i < count; ++i) {
        CurrentTask::checkCancelled();
        Image image = blobs.next();
        if (!image) continue;
        const double start = timeline.start(i);
        if (pending) {
            if (start <= pending->frame.start)
                pending.reset();
            else
                commit();
        }
        if (deduplicate && lastKeptImage && GIFEncoder::compressedFramesAreSimilar(lastKeptImage, image)) continue;
        double shownAt = start;
        if (!kept.empty() && start - kept.back().start < thinningGap) shownAt = kept.back().start + slot;
        pending = Pending{{i, shownAt}, std::move(image)};
    }
    // A last frame that would show for less than a slot before the end merges into the one
    // before it: the duration stays the recording's and no frame flashes by.
    if (pending) {
        if (!kept.empty() && timeline.end() - pending->frame.start < thinningGap)
            pending.reset();
        else
            commit();
    }
    if (kept.empty()) return {};

    std::vector<double> splits;
    for (double t : splitTimes)
        if (std::isfinite(t)) splits.push_back(t);
    std::sort(splits.begin(), splits.end());

    std::vector<KeepEntry> keep;
    keep.reserve(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        // The first frame stands for the time before it; the last lasts until the end.
        const double from = k == 0 ? 0 : kept[k].start;
        const double to = k + 1 < kept.size() ? kept[k + 1].start : std::max(timeline.end(), from + slot);
        appendParts(keep, kept[k].dataIndex, from, to, splits, slot);
    }
    return keep;
}

} // namespace movlark
