#pragma once

#include "Encoding/FrameWriting.hpp"
#include "Encoding/InMemoryFrameStore.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace movlark {

class DiskFrameWriter;

// A frame writer that keeps blobs in memory while they fit in a byte budget and appends the rest
// to a DiskFrameWriter's file in the private temporary folder, so a long recording costs disk,
// not memory. The store it finalises into reads both halves by one index, in append order.
//
// When the frame file cannot be made the blobs stay in memory (a warning is logged once): a
// recording that outgrows its budget is still better kept than lost.
//
// Thread-safe like DiskFrameWriter: `append` and `count` may run on different threads.
class SpillingFrameWriter : public FrameWriting {
public:
    // 192 MiB: a few minutes of typical screen content, most of a minute of full-motion 720p.
    // Past it the blobs go to the frame file, where they are page cache rather than resident:
    // a recording rendered to MP4 in the same process then leaves room for x264's own ~300 MB.
    static constexpr std::size_t kDefaultMemoryBudget = std::size_t{192} << 20;

    explicit SpillingFrameWriter(std::size_t memoryBudget = kDefaultMemoryBudget);
    // Discards whatever was not finalised (the frame file included).
    ~SpillingFrameWriter() override;
    SpillingFrameWriter(const SpillingFrameWriter&) = delete;
    SpillingFrameWriter& operator=(const SpillingFrameWriter&) = delete;

    int64_t count() const override;
    // To memory while the budget allows, else to the frame file (a write failure there throws
    // std::system_error and appends nothing).
    void append(std::span<const uint8_t> data) override;
    // The store over every blob appended; it owns the memory and the file from then on. A second
    // call returns the same store. Appending after it throws std::logic_error.
    std::shared_ptr<CompressedFrameStore> finalize() override;
    void discard() noexcept override;

    // Bytes of blobs held in memory; whether any blob went to the file.
    std::size_t memoryBytes() const;
    bool hasSpilled() const;

private:
    const std::size_t memoryBudget_;
    mutable std::mutex lock_;
    std::vector<std::vector<uint8_t>> memory_;
    std::size_t memoryBytes_ = 0;
    std::unique_ptr<DiskFrameWriter> disk_;
    bool diskUnavailable_ = false;
    bool spilled_ = false;
    std::shared_ptr<CompressedFrameStore> finalized_;
    bool closed_ = false;
};

} // namespace movlark
