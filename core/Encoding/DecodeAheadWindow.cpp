#include "Encoding/DecodeAheadWindow.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Concurrency/FixedWorkerPool.hpp"
#include "Platform/ImageCodec.hpp"
#include "Foundation/ProcessorCount.hpp"

#include <algorithm>
#include <cassert>
#include <thread>

namespace movlark {

std::size_t DecodeAheadWindow::defaultDepth() {
    // Past a few frames per core the window only holds memory: at 4K a frame is 32 MiB, and two
    // per core on a large machine would hold gigabytes. The cap still gives the pool batches of
    // eight frames.
    constexpr std::size_t kMaxDefaultDepth = 16;
    return std::min(kMaxDefaultDepth, 2 * std::size_t{usableProcessorCount()});
}

DecodeAheadWindow::DecodeAheadWindow(const CompressedFrameStore& store, std::vector<int64_t> indexes,
                                     std::size_t depth, Decoder decode)
    : DecodeAheadWindow(
          indexes.size(),
          [&store, indexes, decode = decode ? std::move(decode) : Decoder(ImageCodec::decodeFirstImage)](
              std::size_t position) { return decode(store.data(indexes[position])); },
          depth) {}

DecodeAheadWindow::DecodeAheadWindow(std::size_t count, PositionReader read, std::size_t depth)
    : count_(count), read_(std::move(read)), depth_(std::max<std::size_t>(1, depth)), slots_(depth_) {
    if (count_ == 0) return;
    producer_ = std::jthread([this, task = CurrentTask::token()](std::stop_token stop) {
        const CurrentTask::Scope scope(task);
        produce(stop);
    });
}

std::unique_ptr<DecodeAheadWindow> DecodeAheadWindow::forList(const FrameList& frames) {
    if (frames.isResident() || frames.empty()) return nullptr;
    constexpr std::size_t kListDepth = 4;
    return std::make_unique<DecodeAheadWindow>(
        frames.size(), [frames](std::size_t position) { return frames.image(position); }, kListDepth);
}

DecodeAheadWindow::~DecodeAheadWindow() {
    if (producer_.joinable()) {
        producer_.request_stop();
        changed_.notify_all();
        producer_.join();
    }
}

void DecodeAheadWindow::produce(std::stop_token stop) {
    const std::size_t total = count_;
    // Refilling one frame at a time would decode on this thread alone; waiting until half the
    // window is free gives the pool batches wide enough for every core.
    const std::size_t refill = std::max<std::size_t>(1, depth_ / 2);
    while (true) {
        std::size_t begin = 0, count = 0;
        {
            std::unique_lock lock(mutex_);
            const bool go = changed_.wait(lock, stop, [&] {
                const std::size_t room = depth_ - (scheduled_ - taken_);
                return room >= std::min(refill, total - scheduled_);
            });
            if (!go || scheduled_ == total) return;
            begin = scheduled_;
            count = std::min(depth_ - (scheduled_ - taken_), total - scheduled_);
            scheduled_ += count;
        }
        auto publish = [this](std::size_t position, Image image, std::exception_ptr error) {
            {
                const std::lock_guard lock(mutex_);
                // A slot is shared by positions `depth_` apart: only the one the consumer still
                // waits for may fill it.
                assert(position >= taken_ && position < taken_ + depth_);
                Slot& slot = slots_[position % depth_];
                slot.image = std::move(image);
                slot.error = std::move(error);
                slot.ready = true;
            }
            changed_.notify_all();
        };
        // Which positions of this batch were filled: a slot's `ready` flag cannot tell, since the
        // consumer may already have taken and cleared it.
        std::vector<char> published(count, 0);
        try {
            FixedWorkerPool::shared().concurrentPerform(count, [&](std::size_t i) {
                const std::size_t position = begin + i;
                Image image;
                std::exception_ptr error;
                try {
                    if (stop.stop_requested()) throw CancellationError();
                    image = read_(position);
                } catch (...) {
                    error = std::current_exception();
                }
                publish(position, std::move(image), std::move(error));
                published[i] = 1;
            });
        } catch (...) {
            // Cancelled: the pool skipped the positions it had not started. Each of them carries
            // the cancellation to the consumer, who never waits for a frame that will not come.
            const std::exception_ptr error = std::current_exception();
            for (std::size_t i = 0; i < count; ++i)
                if (!published[i]) publish(begin + i, Image{}, error);
        }
    }
}

Image DecodeAheadWindow::next() {
    // Reads already under way when the task was cancelled may still finish; handing out a frame
    // after a cancellation would let a consumer go on past the point where it was told to stop.
    if (cancelled_) throw CancellationError();
    Slot slot;
    {
        std::unique_lock lock(mutex_);
        Slot& current = slots_[taken_ % depth_];
        changed_.wait(lock, [&] { return current.ready; });
        slot = std::move(current);
        current = Slot{};
        ++taken_;
    }
    changed_.notify_all();
    if (slot.error) {
        try {
            std::rethrow_exception(slot.error);
        } catch (const CancellationError&) {
            cancelled_ = true;
            throw;
        }
    }
    return std::move(slot.image);
}

} // namespace movlark
