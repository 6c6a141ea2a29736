#pragma once

#include "Types/FrameList.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace movlark::test {

// A frame source that behaves like a file read on demand: nothing is in memory until a frame is
// read, and every read is recorded (which frame, on which thread). A gate, when closed, holds
// every read until it opens, like a slow decode. Frames marked resident are offered by
// cachedImage, the way a source's cache offers what it decoded lately.
class OnDemandFrames : public FrameSource {
public:
    explicit OnDemandFrames(std::vector<ProcessedFrame> frames) : frames_(std::move(frames)) {}

    static std::pair<FrameList, std::shared_ptr<OnDemandFrames>> list(std::vector<ProcessedFrame> frames) {
        auto source = std::make_shared<OnDemandFrames>(std::move(frames));
        return {FrameList(std::shared_ptr<const FrameSource>(source)), source};
    }

    std::size_t size() const override { return frames_.size(); }
    double delay(std::size_t index) const override { return frames_.at(index).delay; }
    ProcessedFrame frame(std::size_t index) const override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
        reads_.push_back(index);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        return frames_.at(index);
    }
    Image cachedImage(std::size_t index) const override {
        std::lock_guard lock(mutex_);
        return resident_.count(index) ? frames_.at(index).image : Image();
    }
    void prefetch(std::size_t index) const override {
        std::lock_guard lock(mutex_);
        prefetched_.push_back(index);
    }

    void setGateOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    void makeResident(std::size_t index) {
        std::lock_guard lock(mutex_);
        resident_.insert(index);
    }
    // Blocks until a read is held at the closed gate.
    void waitForHeldRead() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }
    std::vector<std::size_t> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    std::vector<std::thread::id> readThreads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::vector<std::size_t> prefetched() const {
        std::lock_guard lock(mutex_);
        return prefetched_;
    }

private:
    std::vector<ProcessedFrame> frames_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = true;
    mutable int waiting_ = 0;
    std::set<std::size_t> resident_;
    mutable std::vector<std::size_t> reads_;
    mutable std::vector<std::thread::id> threads_;
    mutable std::vector<std::size_t> prefetched_;
};

} // namespace movlark::test
