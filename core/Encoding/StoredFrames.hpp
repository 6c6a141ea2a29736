#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/SpillingFrameWriter.hpp"
#include "Types/FrameList.hpp"
#include "Types/TimestampedFrame.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace movlark {

class DecodeAheadWindow;

// The times of one stored frame: TimestampedFrame without its picture.
struct StoredFrameTime {
    double timestamp = 0;
    double sourceTimestamp = 0;
    std::optional<double> duration;

    bool operator==(const StoredFrameTime&) const = default;
};

// A recording's frames kept compressed (LosslessFrameCodec, in memory up to a budget and then in
// a frame file) until something reads them: a captured minute of full-motion 720p is a few hundred
// megabytes this way instead of several gigabytes of pixels. The times are held as they are; a
// picture is decoded each time it is asked for, so a reader that goes through the frames one at a
// time holds one of them.
//
// Immutable and cheap to copy (copies share the store); may be read from several threads at once.
class StoredFrames {
public:
    StoredFrames() = default;
    // `times` has one entry per blob of `store`.
    StoredFrames(std::shared_ptr<const CompressedFrameStore> store, std::vector<StoredFrameTime> times);

    // Compresses `frames` (their pictures are not kept).
    static StoredFrames keep(const std::vector<TimestampedFrame>& frames,
                             std::size_t memoryBudget = SpillingFrameWriter::kDefaultMemoryBudget);

    std::size_t size() const { return times_.size(); }
    bool empty() const { return times_.empty(); }
    const std::vector<StoredFrameTime>& times() const { return times_; }

    // Frame `index` decoded: the picture it was kept with (a null image for a null one).
    // Index past the end: std::out_of_range. A store read error passes through.
    Image image(std::size_t index) const;
    TimestampedFrame frame(std::size_t index) const;
    // Every frame decoded, in order (decoded on the worker pool a window at a time): for callers
    // that need the whole list in memory at once.
    std::vector<TimestampedFrame> decodeAll() const;

    // The frames as a list read on demand, each shown for `delays[k]` (one delay per frame) and
    // with its source time.
    FrameList asFrameList(std::vector<double> delays) const;

    class Reader;

private:
    std::shared_ptr<const CompressedFrameStore> store_;
    std::vector<StoredFrameTime> times_;
};

// Reads the frames in order, decoding a bounded window of them ahead on the worker pool.
class StoredFrames::Reader {
public:
    explicit Reader(const StoredFrames& frames);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The next frame; must not be called more than size() times.
    TimestampedFrame next();

private:
    StoredFrames frames_;
    std::unique_ptr<DecodeAheadWindow> window_;
    std::size_t position_ = 0;
};

// What a recorder fills while it captures: each frame compressed as it arrives, its times kept
// beside it. Not thread-safe: the recorder appends under its own lock.
class StoredFramesBuilder {
public:
    explicit StoredFramesBuilder(std::size_t memoryBudget = SpillingFrameWriter::kDefaultMemoryBudget);

    // Compresses `image` and appends it; a write failure of the frame file throws
    // std::system_error and appends nothing.
    void append(const Image& image, StoredFrameTime time);
    // A compressed blob made beforehand (LosslessFrameCodec::encode), so the compression can run
    // outside the caller's lock.
    void appendEncoded(std::span<const uint8_t> blob, StoredFrameTime time);
    std::size_t size() const { return times_.size(); }
    bool empty() const { return times_.empty(); }
    // The times of the last frame appended; must not be empty.
    StoredFrameTime& back() { return times_.back(); }
    // Everything appended so far, as stored frames; the builder starts again empty.
    StoredFrames finish();

private:
    std::size_t memoryBudget_;
    std::unique_ptr<SpillingFrameWriter> writer_;
    std::vector<StoredFrameTime> times_;
};

} // namespace movlark
