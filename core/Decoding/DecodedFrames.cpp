#include "Decoding/DecodedFrames.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Types/PixelBufferPool.hpp"

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace movlark {

namespace {

// How long the background thread waits for a reader before it walks the file on its own.
constexpr auto kIdleBeforeIndexing = std::chrono::milliseconds(50);

// A reader that has read this many frames in a row, each the one after the last, is taken for one
// going through the file (a player, an export); a step or two forward is not.
constexpr std::size_t kForwardRunBeforeDropping = 8;
// Frames such a reader keeps cached behind it, for a step back.
constexpr std::size_t kKeptBehind = 1;

} // namespace

DecodedFrames::DecodedFrames(std::shared_ptr<const void> bytes,
                             std::unique_ptr<AnimatedImageSource> source, std::vector<double> delays,
                             Limits limits)
    : bytes_(std::move(bytes)), delays_(std::move(delays)), limits_(limits), source_(std::move(source)),
      interval_(std::max<std::size_t>(limits.snapshotInterval, 1)), shownAs_(delays_.size(), -1) {
    pictureBytes_ = source_->canvasByteCount().value_or(std::numeric_limits<std::uint64_t>::max());
    if (pictureBytes_ > 0 && pictureBytes_ <= limits_.cacheBytes / 2)
        readAheadDepth_ = std::min<std::uint64_t>(
            limits_.readAheadFrames, std::max<std::uint64_t>(limits_.readAheadBytes / pictureBytes_, 1));
    // A file that fits whole keeps every frame: a player looping through it decodes it once.
    dropsBehind_ = pictureBytes_ > 0 && size() > limits_.cacheBytes / pictureBytes_;
}

DecodedFrames::~DecodedFrames() {
    {
        std::lock_guard lock(cacheMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread finishes the frame it may be drawing; nothing of this object goes before it.
    if (worker_.joinable()) worker_.join();
}

Image DecodedFrames::open() {
    Image first;
    {
        std::lock_guard lock(decodeMutex_);
        // Usually image 0. Failing images cost little (they stop at their first bad code), and
        // each is bounded by the per-image work check made before this: finding out here that
        // no image decodes is cheap enough to report it as the file having no frames.
        for (std::size_t i = 0; i < size(); ++i) {
            CurrentTask::checkCancelled();
            first = source_->imageAt(i);
            ++decodes_;
            if (first) {
                firstDecoded_ = i;
                break;
            }
        }
        if (!first) return {};
        for (std::size_t i = 0; i <= firstDecoded_; ++i)
            shownAs_[i] = static_cast<int>(firstDecoded_);
        firstPicture_ = first;
        frontier_ = source_->nextImage();
    }
    {
        std::lock_guard lock(cacheMutex_);
        insertLocked(firstDecoded_, first);
    }
    if (size() > 1 && (readAheadDepth_ > 0 || limits_.indexInBackground))
        worker_ = std::thread([this] { run(); });
    return first;
}

ProcessedFrame DecodedFrames::frame(std::size_t index) const {
    if (index >= size())
        throw std::out_of_range("frame " + std::to_string(index) + " of " + std::to_string(size()));
    Image image;
    {
        std::lock_guard lock(cacheMutex_);
        image = lookupLocked(index);
        noteReadLocked(index);
    }
    wake_.notify_all();
    if (!image) image = decodeAndCache(index);
    return ProcessedFrame{std::move(image), delays_[index], std::nullopt};
}

Image DecodedFrames::cachedImage(std::size_t index) const {
    std::lock_guard lock(cacheMutex_);
    return lookupLocked(index);
}

void DecodedFrames::prefetch(std::size_t index) const {
    if (index >= size() || readAheadDepth_ == 0) return;
    {
        std::lock_guard lock(cacheMutex_);
        lastReadTime_ = std::chrono::steady_clock::now();
        if (cached_.count(index)) return;
        aheadFrom_ = index;
        aheadTo_ = std::min(size(), index + readAheadDepth_);
    }
    wake_.notify_all();
}

DecodedFrames::Statistics DecodedFrames::statistics() const {
    Statistics statistics;
    {
        std::lock_guard lock(decodeMutex_);
        statistics.decodes = decodes_;
        statistics.restores = restores_;
        statistics.snapshots = snapshots_.size();
        statistics.snapshotBytes = snapshotBytes_;
        statistics.snapshotInterval = interval_;
    }
    std::lock_guard lock(cacheMutex_);
    statistics.cachedFrames = lru_.size();
    statistics.cachedBytes = cachedBytes_;
    return statistics;
}

Image DecodedFrames::decodeAndCache(std::size_t index) const {
    std::lock_guard decodeLock(decodeMutex_);
    {
        // Another reader (or the read-ahead) may have decoded it while this one waited.
        std::lock_guard lock(cacheMutex_);
        if (Image image = lookupLocked(index)) return image;
    }
    Image image = pictureLocked(index);
    std::lock_guard lock(cacheMutex_);
    insertLocked(index, image);
    return image;
}

void DecodedFrames::decodeAhead() const {
    std::lock_guard decodeLock(decodeMutex_);
    // Chosen only now: while this thread waited for the source, a reader may have gone past the
    // frames it would have picked (one decoded then would be a frame behind the reader, decoded
    // again from a snapshot once the reader had let it go).
    std::optional<std::size_t> wanted;
    {
        std::lock_guard lock(cacheMutex_);
        wanted = nextWantedLocked();
        if (!wanted) return;
        ++aheadFrom_;
    }
    Image image = pictureLocked(*wanted);
    std::lock_guard lock(cacheMutex_);
    insertLocked(*wanted, image);
}

Image DecodedFrames::pictureLocked(std::size_t index) const {
    if (shownAs_[index] >= 0 && static_cast<std::size_t>(shownAs_[index]) != index) {
        const auto shown = static_cast<std::size_t>(shownAs_[index]);
        {
            std::lock_guard lock(cacheMutex_);
            if (Image image = lookupLocked(shown)) return image;
        }
        if (Image image = decodeLocked(shown)) return image;
        return firstPicture_;
    }
    if (Image image = decodeLocked(index)) {
        shownAs_[index] = static_cast<int>(index);
        return image;
    }
    if (stopping_) return firstPicture_; // going away: the background thread's read is dropped
    // The frame does not decode: it shows the nearest frame before it that does. Walking back
    // settles every frame on the way, so a run of broken frames is walked once.
    std::size_t shown = firstDecoded_;
    std::size_t settledFrom = index;
    for (std::size_t j = index; j-- > firstDecoded_;) {
        if (shownAs_[j] >= 0) {
            shown = static_cast<std::size_t>(shownAs_[j]);
            break;
        }
        settledFrom = j;
        if (decodeLocked(j)) {
            shown = j;
            shownAs_[j] = static_cast<int>(j);
            ++settledFrom;
            break;
        }
    }
    for (std::size_t j = settledFrom; j <= index; ++j)
        shownAs_[j] = static_cast<int>(shown);
    if (shown == firstDecoded_) return firstPicture_;
    {
        std::lock_guard lock(cacheMutex_);
        if (Image image = lookupLocked(shown)) return image;
    }
    if (Image image = decodeLocked(shown)) return image;
    return firstPicture_;
}

Image DecodedFrames::decodeLocked(std::size_t index) const {
    try {
        if (!approachLocked(index)) return {};
        Image image = source_->imageAt(index);
        ++decodes_;
        frontier_ = std::max(frontier_, source_->nextImage());
        snapshotIfDueLocked();
        return image;
    } catch (const std::bad_alloc&) {
        sourceUnsure_ = true;
        return {};
    }
}

void DecodedFrames::walkLocked(std::size_t next) const {
    try {
        if (!approachLocked(next)) return;
        source_->drawUpTo(next);
        ++decodes_;
        frontier_ = std::max(frontier_, source_->nextImage());
        snapshotIfDueLocked();
    } catch (const std::bad_alloc&) {
        sourceUnsure_ = true;
    }
}

bool DecodedFrames::approachLocked(std::size_t index) const {
    auto at = snapshots_.upper_bound(index);
    const bool snapshotBefore = at != snapshots_.begin();
    if (snapshotBefore) --at;
    if (sourceUnsure_) {
        // A draw broke off halfway: the canvas cannot be trusted, start from a snapshot.
        sourceUnsure_ = false;
        if (snapshotBefore)
            restoreLocked(at);
        else
            source_->restoreState({});
    } else if (snapshotBefore &&
               (!source_->reachesWithoutRewind(index) || at->first > source_->nextImage())) {
        restoreLocked(at);
    }
    // Drawing through a stretch no snapshot covers yet stops at each stretch's end for one, so
    // that the part of the file drawn once is covered without gaps.
    while (!snapshotsUnavailable_) {
        const std::size_t from = std::max(source_->nextImage(), frontier_);
        const std::size_t boundary = (from / interval_ + 1) * interval_;
        if (index <= source_->nextImage() || boundary >= index) break;
        if (stopping_) return false;
        source_->drawUpTo(boundary);
        ++decodes_;
        frontier_ = std::max(frontier_, source_->nextImage());
        snapshotIfDueLocked();
        if (source_->nextImage() <= from) break; // a source that does not say where it stands
    }
    return true;
}

void DecodedFrames::restoreLocked(std::map<std::size_t, Snapshot>::const_iterator snapshot) const {
    // One buffer for every restore: a fresh canvas-sized one each time is zeroed memory the
    // decompression then overwrites.
    if (stateBuffer_.size() < snapshot->second.rawSize) stateBuffer_.resize(snapshot->second.rawSize);
    const int got = LZ4_decompress_safe(
        snapshot->second.compressed.data(), reinterpret_cast<char*>(stateBuffer_.data()),
        static_cast<int>(snapshot->second.compressed.size()), static_cast<int>(snapshot->second.rawSize));
    ++restores_;
    std::span<const std::uint8_t> state(stateBuffer_.data(), snapshot->second.rawSize);
    source_->restoreState(got == static_cast<int>(state.size()) ? state : std::span<const std::uint8_t>());
    // (an empty state rewinds: slower, still right)
}

void DecodedFrames::snapshotIfDueLocked() const {
    const std::size_t next = source_->nextImage();
    if (next < interval_ || next >= size()) return;
    // At most one snapshot per stretch of `interval_` frames.
    const std::size_t stretch = next / interval_ * interval_;
    auto after = snapshots_.upper_bound(next);
    if (after != snapshots_.begin() && std::prev(after)->first >= stretch) return;
    std::vector<std::uint8_t>& state = stateBuffer_;
    if (state.capacity() < pictureBytes_ && pictureBytes_ <= limits_.cacheBytes) {
        // A state holds about a canvas (and what a disposal is to restore: room is only address
        // space until it is written).
        state.reserve(2 * pictureBytes_ + 4096);
        PixelBufferPool::prepareFresh(state.data(), pictureBytes_);
    }
    source_->saveState(state);
    if (state.empty()) snapshotsUnavailable_ = true;
    // LZ4 takes int sizes; a canvas is at most 256 MiB.
    if (state.empty() || state.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return;
    Snapshot snapshot;
    snapshot.rawSize = state.size();
    const auto bound = static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(state.size())));
    if (compressCapacity_ < bound) {
        compressBuffer_.reset();
        compressBuffer_ = std::make_unique_for_overwrite<char[]>(bound);
        compressCapacity_ = bound;
    }
    const int written =
        LZ4_compress_default(reinterpret_cast<const char*>(state.data()), compressBuffer_.get(),
                             static_cast<int>(state.size()), static_cast<int>(bound));
    if (written <= 0) return;
    snapshot.compressed.assign(compressBuffer_.get(), compressBuffer_.get() + written);
    snapshotBytes_ += snapshot.compressed.size();
    snapshots_.emplace(next, std::move(snapshot));
    while (snapshotBytes_ > limits_.snapshotBytes)
        thinSnapshotsLocked();
}

void DecodedFrames::thinSnapshotsLocked() const {
    if (interval_ >= size()) {
        // Not even one fits: go without.
        snapshots_.clear();
        snapshotBytes_ = 0;
        return;
    }
    interval_ *= 2;
    std::size_t lastStretch = std::numeric_limits<std::size_t>::max();
    for (auto it = snapshots_.begin(); it != snapshots_.end();) {
        const std::size_t stretch = it->first / interval_;
        if (stretch == lastStretch || it->first < interval_) {
            snapshotBytes_ -= it->second.compressed.size();
            it = snapshots_.erase(it);
        } else {
            lastStretch = stretch;
            ++it;
        }
    }
}

Image DecodedFrames::lookupLocked(std::size_t index) const {
    auto found = cached_.find(index);
    if (found == cached_.end()) return {};
    lru_.splice(lru_.begin(), lru_, found->second);
    return found->second->second;
}

void DecodedFrames::insertLocked(std::size_t index, const Image& image) const {
    if (!image || cached_.count(index) || image.byteCount() > limits_.cacheBytes) return;
    lru_.emplace_front(index, image);
    cached_[index] = lru_.begin();
    cachedBytes_ += image.byteCount();
    while (cachedBytes_ > limits_.cacheBytes) {
        cachedBytes_ -= lru_.back().second.byteCount();
        cached_.erase(lru_.back().first);
        lru_.pop_back();
    }
}

void DecodedFrames::noteReadLocked(std::size_t index) const {
    lastReadTime_ = std::chrono::steady_clock::now();
    const bool forward = lastRead_ && index == *lastRead_ + 1;
    lastRead_ = index;
    forwardRun_ = forward ? forwardRun_ + 1 : 0;
    if (forward) dropBehindLocked(index);
    if (!forward || readAheadDepth_ == 0) return;
    aheadFrom_ = index + 1;
    aheadTo_ = std::min(size(), index + 1 + readAheadDepth_);
}

void DecodedFrames::dropBehindLocked(std::size_t index) const {
    if (!dropsBehind_ || forwardRun_ < kForwardRunBeforeDropping || index <= kKeptBehind) return;
    const std::size_t keptFrom = index - kKeptBehind;
    if (forwardRun_ > kForwardRunBeforeDropping) {
        // Only the frame this step left behind is new; the run dropped the others already.
        eraseLocked(keptFrom - 1);
        return;
    }
    // The run has just begun to count: what was cached behind it goes at once.
    for (auto it = lru_.begin(); it != lru_.end();) {
        const auto next = std::next(it);
        if (it->first < keptFrom) eraseLocked(it->first);
        it = next;
    }
}

void DecodedFrames::eraseLocked(std::size_t index) const {
    auto found = cached_.find(index);
    if (found == cached_.end()) return;
    cachedBytes_ -= found->second->second.byteCount();
    lru_.erase(found->second);
    cached_.erase(found);
}

std::optional<std::size_t> DecodedFrames::nextWantedLocked() const {
    for (; aheadFrom_ < aheadTo_; ++aheadFrom_)
        if (!cached_.count(aheadFrom_)) return aheadFrom_;
    return std::nullopt;
}

void DecodedFrames::run() {
    std::unique_lock lock(cacheMutex_);
    while (!stopping_) {
        if (nextWantedLocked()) {
            lock.unlock();
            try {
                decodeAhead();
            } catch (const std::exception&) {
                // Only a hint: the reader meets the same failure when it asks, on its own thread.
            }
            lock.lock();
            continue;
        }
        // (decodeMutex_ is never taken under cacheMutex_: readers hold them the other way.)
        if (!limits_.indexInBackground || walked_) {
            wake_.wait(lock, [&] { return stopping_ || aheadFrom_ < aheadTo_; });
            continue;
        }
        // Readers come first: walk only once none has asked for a while.
        const auto idle = std::chrono::steady_clock::now() - lastReadTime_;
        if (idle < kIdleBeforeIndexing) {
            wake_.wait_for(lock, kIdleBeforeIndexing - idle,
                           [&] { return stopping_ || aheadFrom_ < aheadTo_; });
            continue;
        }
        // Nobody is reading: draw the next stretch of the file, for its snapshot.
        lock.unlock();
        {
            std::lock_guard decodeLock(decodeMutex_);
            try {
                if (frontier_ < size() && !snapshotsUnavailable_)
                    walkLocked(std::min(size(), frontier_ + interval_));
            } catch (const std::exception&) {
                snapshotsUnavailable_ = true; // stop walking; readers still decode
            }
            walked_ = frontier_ >= size() || snapshotsUnavailable_;
        }
        lock.lock();
    }
}

} // namespace movlark
