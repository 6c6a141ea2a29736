#pragma once

#include "Encoding/FrameWriting.hpp"
#include "Encoding/InMemoryFrameStore.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace movlark::test {

// A frame writer in memory whose appends and finalising can be made to fail. Every writer a
// factory makes shares one State, so a test sees what the recorder did with it.
class FakeFrameWriter : public FrameWriting {
public:
    struct State {
        std::vector<std::vector<uint8_t>> blobs;
        int appendsToFail = 0;
        bool failFinalize = false;
        int writersMade = 0;
        int discards = 0;
        int finalizes = 0;
    };

    explicit FakeFrameWriter(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->writersMade; }

    int64_t count() const override { return static_cast<int64_t>(state_->blobs.size()); }
    void append(std::span<const uint8_t> data) override {
        if (state_->appendsToFail > 0) {
            --state_->appendsToFail;
            throw std::runtime_error("No space left on device");
        }
        state_->blobs.emplace_back(data.begin(), data.end());
    }
    std::shared_ptr<CompressedFrameStore> finalize() override {
        ++state_->finalizes;
        if (state_->failFinalize) throw std::runtime_error("close failed");
        return std::make_shared<InMemoryFrameStore>(state_->blobs);
    }
    void discard() noexcept override { ++state_->discards; }

    // A factory for ScreenRecorder::setFrameWriterFactory.
    static auto factory(std::shared_ptr<State> state) {
        return [state]() -> std::unique_ptr<FrameWriting> { return std::make_unique<FakeFrameWriter>(state); };
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace movlark::test
