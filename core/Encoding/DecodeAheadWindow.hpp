#pragma once

#include "Encoding/CompressedFrameStore.hpp"
#include "Types/FrameList.hpp"
#include "Types/Image.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace movlark {

// Reads and decodes a list of blobs of a frame store ahead of their consumer, on the shared
// worker pool, and hands the images out strictly in list order. At most `depth` frames are held
// decoded at any time (read and decoded but not yet taken), so memory stays flat however long the
// recording is; the default is about two frames per core, at most 16 (about half a GiB at 4K).
//
// Decoding runs in batches that refill the window once half of it has been taken, so every core
// takes part while the consumer works on earlier frames. The work runs under the creating
// thread's CurrentTask token: once that task is cancelled no further blob is read.
//
// Used from one consumer thread. Destroying the window stops the reading ahead (a batch under
// way is finished first) and joins its thread.
class DecodeAheadWindow {
public:
    // Turns one blob into its image (a null image when it does not decode); called on the pool's
    // threads, several at once.
    using Decoder = std::function<Image(std::span<const uint8_t> blob)>;

    // `decode` defaults to the still-image codecs (ImageCodec::decodeFirstImage).
    DecodeAheadWindow(const CompressedFrameStore& store, std::vector<int64_t> indexes,
                      std::size_t depth = defaultDepth(), Decoder decode = {});
    // Reads `count` pictures in order with `read` (position 0, 1, …), called on the pool's
    // threads, several at once; what it throws is thrown by next() at that position.
    using PositionReader = std::function<Image(std::size_t position)>;
    DecodeAheadWindow(std::size_t count, PositionReader read, std::size_t depth = defaultDepth());
    ~DecodeAheadWindow();
    DecodeAheadWindow(const DecodeAheadWindow&) = delete;
    DecodeAheadWindow& operator=(const DecodeAheadWindow&) = delete;

    // The first image of the next blob in the list, a null image when the blob does not decode.
    // The store's read error for that blob (or the cancellation that stopped its reading) is
    // thrown here, at the blob's place in the list. Must not be called past the list's end.
    Image next();

    std::size_t size() const { return count_; }

    // Two frames per hardware thread, at least 2 and at most 16.
    static std::size_t defaultDepth();

    // The pictures of `frames` in order: read ahead on the pool when the list draws or decodes
    // them (so that the drawing of later frames overlaps the consumer's work on earlier ones),
    // none for a list that holds every picture. The window is a few frames deep: a drawn frame
    // may have taken several full-size pictures to make, and the consumer (a muxer, x264) has
    // threads of its own.
    static std::unique_ptr<DecodeAheadWindow> forList(const FrameList& frames);

private:
    struct Slot {
        Image image;
        std::exception_ptr error;
        bool ready = false;
    };

    void produce(std::stop_token stop);

    const std::size_t count_;
    const PositionReader read_;
    const std::size_t depth_;
    std::vector<Slot> slots_; // ring: list position k lives in slots_[k % depth_]
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::size_t taken_ = 0;     // positions handed out
    bool cancelled_ = false;    // a cancellation was handed out: every later position is one too
    std::size_t scheduled_ = 0; // positions given to the pool
    std::jthread producer_;     // last: starts once everything above exists
};

} // namespace movlark
