/*
 * Stands in for a real recorder so that a test can steer a recording and see what was asked of it.
 * One mutex guards the counters and flags, and one condition variable serves both directions:
 * start() tells the test it was entered, and the test tells start() it may go on. For a held start
 * the order is holdStart(), start() on another thread, waitForStartCall(), then release(). The
 * public atomics are read without the mutex.
 */
#pragma once

#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Recording/CaptureRecorder.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::test {

// A recorder with no capture behind it: start() can fail or be held until released,
// stopAndCollectFrameStore() hands over `frameCount` tiny blobs. Thread-safe; tests read what
// happened through the accessors.
class FakeCaptureRecorder : public CaptureRecorder {
public:
    void start(const CaptureTarget& target, int fps, bool showCursor) override {
        std::unique_lock lock(mutex_);
        ++starts_;
        target_ = target;
        fps_ = fps;
        showCursor_ = showCursor;
        // Wakes waitForStartCall() before this thread waits itself. The wait below gives up the
        // mutex, so the test can call fps() or release() while start() is held.
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holdStart_; });
        // Checked after the hold, so a failStart() made while start() is held still takes effect.
        // The error is not cleared: each later start() throws too, though starts_ has counted it.
        if (startError_) throw std::runtime_error(*startError_);
        started_ = true;
    }

    CollectedFrames stopAndCollectFrameStore() override {
        std::lock_guard lock(mutex_);
        ++stops_;
        stoppedWhileStarting_ = stoppedWhileStarting_ || (starts_ > 0 && !started_ && !startError_);
        started_ = false;
        // frameCount is read once here: the default 10 gives ten blobs of two bytes. It must not
        // be negative, as the cast would turn that into a huge size.
        std::vector<std::vector<uint8_t>> blobs(static_cast<size_t>(frameCount),
                                                std::vector<uint8_t>{0xFF, 0xD8});
        if (framesOnDisk) {
            DiskFrameWriter writer;
            for (const auto& blob : blobs)
                writer.append(blob);
            return {writer.finalize(), nullptr};
        }
        return {std::make_shared<InMemoryFrameStore>(std::move(blobs)), nullptr};
    }

    void pause() override {
        std::lock_guard lock(mutex_);
        paused_ = true;
        ++pauses_;
    }
    void resume() override {
        std::lock_guard lock(mutex_);
        paused_ = false;
        ++resumes_;
    }
    bool isDiskCritical() const override { return false; }
    double secondsSinceLastChange() const override { return 0; }
    int64_t lostFrames() const override { return lost; }

    // Holds the next start() until release().
    void holdStart() {
        std::lock_guard lock(mutex_);
        holdStart_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holdStart_ = false;
        }
        // Notifies all, since the variable is shared with waitForStartCall(); waking just one
        // thread could miss the held start().
        changed_.notify_all();
    }
    void failStart(std::string description) {
        std::lock_guard lock(mutex_);
        startError_ = std::move(description);
    }
    // Blocks until start() has been entered.
    void waitForStartCall() {
        std::unique_lock lock(mutex_);
        // starts_ never goes down, so this returns at once if an earlier start() was entered, even
        // one that has finished.
        changed_.wait(lock, [this] { return starts_ > 0; });
    }

    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    bool isPaused() const {
        std::lock_guard lock(mutex_);
        return paused_;
    }
    int fps() const {
        std::lock_guard lock(mutex_);
        return fps_;
    }
    CaptureTarget target() const {
        std::lock_guard lock(mutex_);
        return target_;
    }

    std::atomic<int64_t> frameCount{10};
    std::atomic<int64_t> lost{0};
    // The frames are handed over in a frame file in the private folder (as the real recorder's
    // are) instead of in memory.
    std::atomic<bool> framesOnDisk{false};

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    CaptureTarget target_;
    std::optional<std::string> startError_;
    int starts_ = 0;
    int stops_ = 0;
    int pauses_ = 0;
    int resumes_ = 0;
    int fps_ = 0;
    bool showCursor_ = false;
    bool holdStart_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool stoppedWhileStarting_ = false;
};

} // namespace movlark::test
