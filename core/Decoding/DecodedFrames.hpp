#pragma once

#include "Platform/AnimatedImageSource.hpp"
#include "Types/FrameList.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

namespace movlark {

// The frames of an opened animation file, decoded when they are asked for. Keeps the file's
// bytes alive (a copy, or a mapping of a large file whose pages read as zeros should the file be
// cut short meanwhile: FileContents) and one AnimatedImageSource over them, used by one reader at
// a time.
//
// Decoding is sequential by nature, so the source's compositing state is saved every few
// frames as it passes (LZ4-compressed, within a byte limit: when the snapshots outgrow it,
// every other one is dropped and the spacing doubles). Reading frame i goes on from where the
// source stands when i lies ahead of it and no snapshot is closer, else restores the nearest
// snapshot at or before i and draws forward from there.
//
// Decoded pictures stay in a small LRU cache. A background thread reads ahead of a reader that
// moves forward one frame at a time (and on prefetch() hints); while nobody reads, it walks the
// rest of the file once so that every part of it has a snapshot near it. Once a reader has moved
// forward for a while through a file longer than the cache holds, the frames it has passed leave
// the cache but for the one before it: filling the cache with them would only keep more pictures
// alive (fresh memory to fault in) for an LRU that such a reader never hits again.
//
// Frames that fail to decode show the picture of the frame before them (the frame count is
// fixed when the file is opened); frames before the first one that decodes show that one.
class DecodedFrames final : public FrameSource {
public:
    struct Limits {
        std::uint64_t cacheBytes = std::uint64_t{64} << 20;
        std::uint64_t snapshotBytes = std::uint64_t{128} << 20;
        // The closest spacing of snapshots, in frames.
        std::size_t snapshotInterval = 16;
        // Most frames decoded ahead of a sequential reader, and the most bytes their pictures
        // may take (but one frame; none when a picture takes more than half the cache). Every
        // picture held ahead is one more buffer alive: fresh memory to fault in, while the
        // source may decode several images at once behind that one request anyway.
        std::size_t readAheadFrames = 8;
        std::uint64_t readAheadBytes = std::uint64_t{8} << 20;
        // Whether idle time is spent walking the file for snapshots.
        bool indexInBackground = true;
    };

    // `source` reads the bytes `bytes` owns; `delays` has one entry per image. Decodes nothing.
    DecodedFrames(std::shared_ptr<const void> bytes,
                  std::unique_ptr<AnimatedImageSource> source, std::vector<double> delays, Limits limits);
    ~DecodedFrames() override;
    DecodedFrames(const DecodedFrames&) = delete;
    DecodedFrames& operator=(const DecodedFrames&) = delete;

    // Decodes from the first image on until one decodes, on the calling thread, then starts the
    // background work. The picture of that image; a null image when no image decodes. Called
    // once, before the frames are shared.
    Image open();

    std::size_t size() const override { return delays_.size(); }
    double delay(std::size_t index) const override { return delays_.at(index); }
    ProcessedFrame frame(std::size_t index) const override;
    Image cachedImage(std::size_t index) const override;
    void prefetch(std::size_t index) const override;

    struct Statistics {
        std::size_t decodes = 0;   // imageAt() calls on the source
        std::size_t restores = 0;  // snapshots put back
        std::size_t snapshots = 0; // held now
        std::uint64_t snapshotBytes = 0;
        std::size_t snapshotInterval = 0;
        std::size_t cachedFrames = 0;
        std::uint64_t cachedBytes = 0;
    };
    Statistics statistics() const;

private:
    struct Snapshot {
        std::vector<char> compressed;
        std::size_t rawSize = 0;
    };

    // All under decodeMutex_.
    Image pictureLocked(std::size_t index) const;
    Image decodeLocked(std::size_t index) const;
    // Draws the images before `next` without making a picture (for their snapshots).
    void walkLocked(std::size_t next) const;
    // Brings the source to a point from which `index` is drawn going forward: a snapshot, or
    // where it stands. False when the frames are going away.
    bool approachLocked(std::size_t index) const;
    void restoreLocked(std::map<std::size_t, Snapshot>::const_iterator snapshot) const;
    void snapshotIfDueLocked() const;
    void thinSnapshotsLocked() const;
    // Decodes `index` unless it is cached by now, and caches it.
    Image decodeAndCache(std::size_t index) const;
    // Decodes and caches the next frame wanted ahead of the readers, if any still is.
    void decodeAhead() const;

    // Under cacheMutex_.
    Image lookupLocked(std::size_t index) const;
    void insertLocked(std::size_t index, const Image& image) const;
    void noteReadLocked(std::size_t index) const;
    // Drops the frames a forward reader at `index` has left behind.
    void dropBehindLocked(std::size_t index) const;
    void eraseLocked(std::size_t index) const;
    std::optional<std::size_t> nextWantedLocked() const;

    void run();

    const std::shared_ptr<const void> bytes_;
    const std::vector<double> delays_;
    const Limits limits_;

    mutable std::mutex decodeMutex_;
    std::unique_ptr<AnimatedImageSource> source_;
    mutable std::map<std::size_t, Snapshot> snapshots_; // by the source's next image
    mutable std::uint64_t snapshotBytes_ = 0;
    // Where LZ4 writes a snapshot before it is copied out at its size. Left uninitialised: a
    // zero-filled one would fault in all of its pages, while the compressor touches only the few
    // a compressed canvas takes.
    mutable std::unique_ptr<char[]> compressBuffer_;
    mutable std::size_t compressCapacity_ = 0;
    mutable std::vector<std::uint8_t> stateBuffer_;
    mutable std::size_t interval_ = 0;
    // The frame whose picture each frame shows: itself when it decodes, -1 while unknown.
    mutable std::vector<int> shownAs_;
    mutable std::size_t firstDecoded_ = 0;
    mutable Image firstPicture_;                // always at hand: the last resort for a frame that fails
    mutable bool sourceUnsure_ = false;         // an allocation failed mid-draw
    mutable bool snapshotsUnavailable_ = false; // the source cannot save its state
    mutable std::size_t frontier_ = 0;          // every image before it has been drawn once
    mutable std::size_t decodes_ = 0;
    mutable std::size_t restores_ = 0;

    mutable std::mutex cacheMutex_;
    mutable std::condition_variable wake_;
    mutable std::list<std::pair<std::size_t, Image>> lru_; // most recent first
    mutable std::unordered_map<std::size_t, std::list<std::pair<std::size_t, Image>>::iterator> cached_;
    mutable std::uint64_t cachedBytes_ = 0;
    mutable std::optional<std::size_t> lastRead_;
    mutable std::size_t forwardRun_ = 0; // reads in a row, each one frame after the one before
    mutable std::chrono::steady_clock::time_point lastReadTime_;
    mutable std::size_t aheadFrom_ = 0, aheadTo_ = 0; // frames wanted soon: [from, to)
    std::size_t readAheadDepth_ = 0;
    std::uint64_t pictureBytes_ = 0;
    bool dropsBehind_ = false; // the whole file's pictures do not fit in the cache
    std::atomic<bool> stopping_{false};
    std::atomic<bool> walked_{false}; // the background walk through the file is done
    std::thread worker_;
};

} // namespace movlark
