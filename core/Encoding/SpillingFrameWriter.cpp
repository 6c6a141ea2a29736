/*
 * Collects encoded frames in memory up to a byte budget, then in a file, and hands both over as
 * one indexed store. append picks the place, and finalize moves both halves into a
 * SplitFrameStore, which relies on every blob in memory being older than those in the file. One
 * mutex guards the writer's state, and both finalize and discard close it to further appends.
 */
#include "Encoding/SpillingFrameWriter.hpp"

#include "Encoding/CompressedFrameStoreError.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Platform/Log.hpp"

#include <stdexcept>

namespace movlark {

namespace {

// The blobs that fitted in memory, then those in the frame file, as one list.
class SplitFrameStore : public CompressedFrameStore {
public:
    SplitFrameStore(InMemoryFrameStore memory, std::shared_ptr<CompressedFrameStore> disk)
        : memory_(std::move(memory)), disk_(std::move(disk)) {}

    int64_t count() const override { return memory_.count() + (disk_ ? disk_->count() : 0); }

    std::vector<uint8_t> data(int64_t index) const override {
        if (index >= 0 && index < memory_.count()) return memory_.data(index);
        if (!disk_ || index < 0) throw CompressedFrameStoreError::indexOutOfRange();
        // With 3 blobs in memory, index 4 is blob 1 of the file. An index past the end is left to
        // the file's store to judge.
        return disk_->data(index - memory_.count());
    }

private:
    InMemoryFrameStore memory_;
    std::shared_ptr<CompressedFrameStore> disk_;
};

} // namespace

SpillingFrameWriter::SpillingFrameWriter(std::size_t memoryBudget) : memoryBudget_(memoryBudget) {}

SpillingFrameWriter::~SpillingFrameWriter() {
    // discard() takes the lock itself, and std::mutex is not recursive, so the destructor must not
    // hold it.
    if (!finalized_) discard();
}

int64_t SpillingFrameWriter::count() const {
    std::lock_guard guard(lock_);
    return static_cast<int64_t>(memory_.size()) + (disk_ ? disk_->count() : 0);
}

void SpillingFrameWriter::append(std::span<const uint8_t> data) {
    std::lock_guard guard(lock_);
    if (closed_) throw std::logic_error("append after the frame writer was closed");
    // Once one blob has gone to the file every later one follows it there, which keeps the
    // memory half a prefix of the list.
    if (!disk_ && (memoryBytes_ + data.size() <= memoryBudget_ || diskUnavailable_)) {
        // With a budget of 100 and 80 bytes held, a blob of 20 still fits. One of 21 starts the
        // file, and a later blob of 5 follows it there.
        memory_.emplace_back(data.begin(), data.end());
        memoryBytes_ += data.size();
        return;
    }
    if (!disk_) {
        try {
            disk_ = std::make_unique<DiskFrameWriter>();
        } catch (const CompressedFrameStoreError&) {
            log::warning("MovlarkCore: no frame file could be made; keeping the recording in memory");
            // From now on the branch above takes every blob, so the file is not tried again and
            // the warning is not repeated.
            diskUnavailable_ = true;
            memory_.emplace_back(data.begin(), data.end());
            memoryBytes_ += data.size();
            return;
        }
    }
    disk_->append(data);
    // Set after the write, so a first write that throws does not count as spilled.
    spilled_ = true;
}

std::shared_ptr<CompressedFrameStore> SpillingFrameWriter::finalize() {
    std::lock_guard guard(lock_);
    // Tested before closed_, which is also true after a successful finalize.
    if (finalized_) return finalized_;
    if (closed_) throw std::logic_error("finalize after the frame writer was discarded");
    std::shared_ptr<CompressedFrameStore> disk = disk_ ? disk_->finalize() : nullptr;
    finalized_ =
        std::make_shared<SplitFrameStore>(InMemoryFrameStore(std::exchange(memory_, {})), std::move(disk));
    disk_.reset();
    closed_ = true;
    return finalized_;
}

void SpillingFrameWriter::discard() noexcept {
    std::lock_guard guard(lock_);
    if (disk_) disk_->discard();
    // After finalize disk_ is already null and memory_ empty, so a late discard leaves the
    // finished store untouched.
    disk_.reset();
    memory_.clear();
    memoryBytes_ = 0;
    closed_ = true;
}

std::size_t SpillingFrameWriter::memoryBytes() const {
    std::lock_guard guard(lock_);
    return memoryBytes_;
}

bool SpillingFrameWriter::hasSpilled() const {
    std::lock_guard guard(lock_);
    return spilled_;
}

} // namespace movlark
