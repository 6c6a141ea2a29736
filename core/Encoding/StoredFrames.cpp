/*
 * Keeps timestamped frames as losslessly encoded blobs beside a list of their times, and decodes
 * them when they are read. StoredFramesBuilder encodes frames into a SpillingFrameWriter, and
 * finish() joins the resulting store with the times; blob i always belongs to time i. Frames are
 * then read by index, in order through Reader, or as a FrameList through StoredFrameSource.
 */
#include "Encoding/StoredFrames.hpp"

#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/LosslessFrameCodec.hpp"

#include <numeric>
#include <stdexcept>
#include <utility>

namespace movlark {

namespace {

// The frames of a store read on demand, each with the delay it is given.
class StoredFrameSource final : public FrameSource {
public:
    StoredFrameSource(StoredFrames frames, std::vector<double> delays)
        : frames_(std::move(frames)), delays_(std::move(delays)) {
        // Compares the members, because the parameters have been moved from.
        if (delays_.size() != frames_.size())
            throw std::invalid_argument("one delay per stored frame is needed");
    }
    std::size_t size() const override { return frames_.size(); }
    double delay(std::size_t index) const override { return delays_.at(index); }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return frames_.times().at(index).sourceTimestamp;
    }
    ProcessedFrame frame(std::size_t index) const override {
        // Decodes the blob anew on every call; nothing is kept between calls.
        return {frames_.image(index), delays_.at(index), frames_.times().at(index).sourceTimestamp};
    }
    Image cachedImage(std::size_t) const override { return {}; }

private:
    StoredFrames frames_;
    std::vector<double> delays_;
};

} // namespace

StoredFrames::StoredFrames(std::shared_ptr<const CompressedFrameStore> store,
                           std::vector<StoredFrameTime> times)
    : store_(std::move(store)), times_(std::move(times)) {
    // A null store counts as no blobs, so it is valid only with an empty list of times.
    const int64_t blobs = store_ ? store_->count() : 0;
    if (blobs != static_cast<int64_t>(times_.size()))
        throw std::invalid_argument("stored frames need one time per blob");
}

StoredFrames StoredFrames::keep(const std::vector<TimestampedFrame>& frames, std::size_t memoryBudget) {
    StoredFramesBuilder builder(memoryBudget);
    for (const TimestampedFrame& frame : frames)
        builder.append(frame.image, {frame.timestamp, frame.sourceTimestamp, frame.duration});
    return builder.finish();
}

Image StoredFrames::image(std::size_t index) const {
    // Checked before the store is asked, so a bad index is std::out_of_range here whatever the
    // store itself would throw.
    if (index >= times_.size()) throw std::out_of_range("stored frame index past the end");
    return LosslessFrameCodec::decode(store_->data(static_cast<int64_t>(index)));
}

TimestampedFrame StoredFrames::frame(std::size_t index) const {
    const StoredFrameTime& time = times_.at(index);
    return TimestampedFrame(image(index), time.timestamp, time.sourceTimestamp, time.duration);
}

std::vector<TimestampedFrame> StoredFrames::decodeAll() const {
    std::vector<TimestampedFrame> frames;
    frames.reserve(size());
    // Reads through a Reader rather than image(i), so that the window can decode ahead of the
    // loop.
    Reader reader(*this);
    for (std::size_t i = 0; i < size(); ++i)
        frames.push_back(reader.next());
    return frames;
}

FrameList StoredFrames::asFrameList(std::vector<double> delays) const {
    // The source holds its own copy of this object, so the list stays usable after this one is
    // gone.
    return FrameList(std::make_shared<StoredFrameSource>(*this, std::move(delays)));
}

StoredFrames::Reader::Reader(const StoredFrames& frames) : frames_(frames) {
    // No window is made for an empty list; next() then throws on its position check before it
    // would touch the null pointer.
    if (frames_.empty()) return;
    std::vector<int64_t> indexes(frames_.size());
    // Indexes 0, 1, 2 and so on make the window deliver images in the order of times_.
    std::iota(indexes.begin(), indexes.end(), int64_t{0});
    window_ = std::make_unique<DecodeAheadWindow>(
        *frames_.store_, std::move(indexes), DecodeAheadWindow::defaultDepth(),
        [](std::span<const uint8_t> blob) { return LosslessFrameCodec::decode(blob); });
}

// Defined here, where DecodeAheadWindow is a complete type, as unique_ptr needs in order to delete
// it.
StoredFrames::Reader::~Reader() = default;

TimestampedFrame StoredFrames::Reader::next() {
    if (position_ >= frames_.size()) throw std::out_of_range("read past the last stored frame");
    // position_ and the window advance together, one step per call, which keeps each image with
    // its own time.
    const StoredFrameTime& time = frames_.times_[position_++];
    return TimestampedFrame(window_->next(), time.timestamp, time.sourceTimestamp, time.duration);
}

StoredFramesBuilder::StoredFramesBuilder(std::size_t memoryBudget) : memoryBudget_(memoryBudget) {}

void StoredFramesBuilder::append(const Image& image, StoredFrameTime time) {
    const std::vector<uint8_t> blob = LosslessFrameCodec::encode(image);
    appendEncoded(blob, time);
}

void StoredFramesBuilder::appendEncoded(std::span<const uint8_t> blob, StoredFrameTime time) {
    // Made on the first frame, so a builder that got none never creates a writer.
    if (!writer_) writer_ = std::make_unique<SpillingFrameWriter>(memoryBudget_);
    writer_->append(blob);
    // Added only after the blob was stored: if the append throws, no time is left without a blob,
    // which the StoredFrames constructor would reject.
    times_.push_back(time);
}

StoredFrames StoredFramesBuilder::finish() {
    std::vector<StoredFrameTime> times = std::exchange(times_, {});
    if (!writer_) return {};
    std::shared_ptr<CompressedFrameStore> store = writer_->finalize();
    // With the writer gone and the times taken, the builder is empty again, and a later append
    // starts a separate list.
    writer_.reset();
    return StoredFrames(std::move(store), std::move(times));
}

} // namespace movlark
