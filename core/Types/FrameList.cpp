/*
 * Serves an animation's frames through small read-only sources that wrap one another, so an edit
 * builds a new wrapper and reads no picture. A list hands each request to its source, and wrappers
 * shift the index or alter the picture on the way down to a source that holds frames or calls a
 * function for them. The list checks the index first and relies on an empty list having no source
 * at all. A separate flag, carried through edits and combined on a join, tells whether the
 * pictures are all in memory.
 */
#include "Types/FrameList.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace movlark {

namespace {

// Keeps the frames themselves, so a cached picture is there for every valid index and reading one
// never decodes.
class HeldFrames final : public FrameSource {
public:
    explicit HeldFrames(std::vector<ProcessedFrame> frames) : frames_(std::move(frames)) {}
    std::size_t size() const override { return frames_.size(); }
    double delay(std::size_t index) const override { return frames_.at(index).delay; }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return frames_.at(index).sourceTimestamp;
    }
    ProcessedFrame frame(std::size_t index) const override { return frames_.at(index); }
    Image cachedImage(std::size_t index) const override { return frames_.at(index).image; }

private:
    std::vector<ProcessedFrame> frames_;
};

// Chosen frames of another source. A subset of a subset points at the first source directly,
// so edits stacked on one file never build a chain.
class PicturesOnDemand final : public FrameSource {
public:
    PicturesOnDemand(std::function<Image(std::size_t)> pictures, std::vector<double> delays,
                     std::vector<std::optional<double>> sourceTimestamps)
        : pictures_(std::move(pictures)), delays_(std::move(delays)),
          sourceTimestamps_(std::move(sourceTimestamps)) {
        // Tests the members because the parameters have already been moved from. size() counts
        // delays alone, so equal lengths are what make every index below it valid for the source
        // times too.
        if (sourceTimestamps_.size() != delays_.size())
            throw std::invalid_argument("one delay and one source time per frame are needed");
    }
    std::size_t size() const override { return delays_.size(); }
    double delay(std::size_t index) const override { return delays_.at(index); }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return sourceTimestamps_.at(index);
    }
    ProcessedFrame frame(std::size_t index) const override {
        // Braces evaluate left to right, so the callback runs before either at() can reject the
        // index; the range check has to happen earlier, as FrameList::frame does.
        return {pictures_(index), delays_.at(index), sourceTimestamps_.at(index)};
    }
    // Nothing is kept between reads, so a picture could only come from the callback, which may be
    // slow. Null tells the caller to use frame() instead.
    Image cachedImage(std::size_t) const override { return {}; }

private:
    std::function<Image(std::size_t)> pictures_;
    std::vector<double> delays_;
    std::vector<std::optional<double>> sourceTimestamps_;
};

// Position i here reads frame indices_[i] of the base: with indices {4, 1}, frame(0) is the base's
// frame 4. Order and repeats follow from the vector alone.
class PickedFrames final : public FrameSource {
public:
    PickedFrames(std::shared_ptr<const FrameSource> base, std::vector<std::size_t> indices)
        : base_(std::move(base)), indices_(std::move(indices)) {}
    std::size_t size() const override { return indices_.size(); }
    double delay(std::size_t index) const override { return base_->delay(indices_.at(index)); }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return base_->sourceTimestamp(indices_.at(index));
    }
    ProcessedFrame frame(std::size_t index) const override { return base_->frame(indices_.at(index)); }
    Image cachedImage(std::size_t index) const override { return base_->cachedImage(indices_.at(index)); }
    void prefetch(std::size_t index) const override {
        // A prefetch is only a hint, so an index past the end is ignored where the reading methods
        // would throw.
        if (index < indices_.size()) base_->prefetch(indices_[index]);
    }
    const std::shared_ptr<const FrameSource>& base() const { return base_; }
    const std::vector<std::size_t>& indices() const { return indices_; }

private:
    std::shared_ptr<const FrameSource> base_;
    std::vector<std::size_t> indices_;
};

// Applies the function anew on each read and stores no result, so reading a frame twice costs two
// transforms. Size, delays and source times pass straight through.
class TransformedFrames final : public FrameSource {
public:
    TransformedFrames(std::shared_ptr<const FrameSource> base, std::function<Image(const Image&)> transform)
        : base_(std::move(base)), transform_(std::move(transform)) {}
    std::size_t size() const override { return base_->size(); }
    double delay(std::size_t index) const override { return base_->delay(index); }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return base_->sourceTimestamp(index);
    }
    ProcessedFrame frame(std::size_t index) const override {
        ProcessedFrame frame = base_->frame(index);
        frame.image = transform_(frame.image);
        return frame;
    }
    Image cachedImage(std::size_t index) const override {
        Image image = base_->cachedImage(index);
        // Null means the base has no picture in memory; it is passed on as null so that the
        // transform is never called without a picture.
        return image ? transform_(image) : Image();
    }
    void prefetch(std::size_t index) const override { base_->prefetch(index); }

private:
    std::shared_ptr<const FrameSource> base_;
    std::function<Image(const Image&)> transform_;
};

// Indices below split_ go to the first source and the rest to the second, less split_. With 3
// frames joined to 2, index 4 reads frame 1 of the second. Both sources must be non-null, which
// FrameList::appending ensures by returning early for empty lists.
class JoinedFrames final : public FrameSource {
public:
    JoinedFrames(std::shared_ptr<const FrameSource> first, std::shared_ptr<const FrameSource> second)
        : first_(std::move(first)), second_(std::move(second)), split_(first_->size()) {}
    std::size_t size() const override { return split_ + second_->size(); }
    double delay(std::size_t index) const override {
        return index < split_ ? first_->delay(index) : second_->delay(index - split_);
    }
    std::optional<double> sourceTimestamp(std::size_t index) const override {
        return index < split_ ? first_->sourceTimestamp(index) : second_->sourceTimestamp(index - split_);
    }
    ProcessedFrame frame(std::size_t index) const override {
        return index < split_ ? first_->frame(index) : second_->frame(index - split_);
    }
    Image cachedImage(std::size_t index) const override {
        return index < split_ ? first_->cachedImage(index) : second_->cachedImage(index - split_);
    }
    void prefetch(std::size_t index) const override {
        if (index < split_)
            first_->prefetch(index);
        else
            second_->prefetch(index - split_);
    }

private:
    std::shared_ptr<const FrameSource> first_;
    std::shared_ptr<const FrameSource> second_;
    // Must stay declared after first_: members initialize in declaration order, and this one calls
    // first_->size(). Keeping the number relies on a source's size being fixed.
    std::size_t split_;
};

[[noreturn]] void outOfRange(std::size_t index, std::size_t size) {
    throw std::out_of_range("frame " + std::to_string(index) + " of " + std::to_string(size));
}

} // namespace

// No frames gives a null source, the one form of an empty list. The list keeps the default
// resident_ of true, since its pictures are already in memory.
FrameList::FrameList(std::vector<ProcessedFrame> frames)
    : source_(frames.empty() ? nullptr : std::make_shared<HeldFrames>(std::move(frames))) {}

FrameList::FrameList(std::shared_ptr<const FrameSource> source)
    : source_(std::move(source)), resident_(false) {
    // Dropping a source without frames keeps the rule that a null source_ and an empty list are
    // the same thing.
    if (source_ && source_->size() == 0) source_.reset();
}

// Counting a null source as zero lets the single test index >= size() in the readers below also
// guard against dereferencing null.
std::size_t FrameList::size() const {
    return source_ ? source_->size() : 0;
}

double FrameList::delay(std::size_t index) const {
    if (index >= size()) outOfRange(index, size());
    return source_->delay(index);
}

std::optional<double> FrameList::sourceTimestamp(std::size_t index) const {
    if (index >= size()) outOfRange(index, size());
    return source_->sourceTimestamp(index);
}

FrameList FrameList::readOnDemand(std::function<Image(std::size_t index)> pictures,
                                  std::vector<double> delays,
                                  std::vector<std::optional<double>> sourceTimestamps) {
    return FrameList(std::make_shared<PicturesOnDemand>(std::move(pictures), std::move(delays),
                                                        std::move(sourceTimestamps)));
}

Image FrameList::image(std::size_t index) const {
    return frame(index).image;
}

ProcessedFrame FrameList::frame(std::size_t index) const {
    if (index >= size()) outOfRange(index, size());
    return source_->frame(index);
}

Image FrameList::cachedImage(std::size_t index) const {
    // Answers null instead of throwing, so a caller may probe any index, even on an empty list.
    if (index >= size()) return Image();
    return source_->cachedImage(index);
}

void FrameList::prefetch(std::size_t index) const {
    if (index < size()) source_->prefetch(index);
}

bool FrameList::isResident() const {
    return resident_;
}

FrameList FrameList::subset(std::span<const std::size_t> indices) const {
    const std::size_t count = size();
    // All indices are checked before anything is built. The remapping below uses unchecked
    // indexing and depends on this.
    for (std::size_t index : indices)
        if (index >= count) outOfRange(index, count);
    FrameList result;
    result.resident_ = resident_;
    if (indices.empty()) return result;
    // Looks through an existing pick by composing the indices: if this list picks {5, 2, 8} of its
    // base, subset {2, 0} becomes {8, 5} of that same base. Any other kind of source, a transform
    // or join included, is wrapped as it stands.
    if (const auto* picked = dynamic_cast<const PickedFrames*>(source_.get())) {
        std::vector<std::size_t> mapped;
        mapped.reserve(indices.size());
        for (std::size_t index : indices)
            mapped.push_back(picked->indices()[index]);
        result.source_ = std::make_shared<PickedFrames>(picked->base(), std::move(mapped));
    } else {
        result.source_ =
            std::make_shared<PickedFrames>(source_, std::vector<std::size_t>(indices.begin(), indices.end()));
    }
    return result;
}

FrameList FrameList::slice(std::size_t first, std::size_t last) const {
    // Rejecting first > last also keeps last - first below from wrapping to a huge unsigned count.
    // Equal bounds are allowed and give an empty list.
    if (first > last || last > size()) outOfRange(last, size());
    std::vector<std::size_t> indices;
    indices.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        indices.push_back(i);
    return subset(indices);
}

FrameList FrameList::transformed(std::function<Image(const Image&)> transform) const {
    FrameList result;
    // Residency carries over because the transform works on a picture the base already has; it
    // adds computing to a read, but no decoding.
    result.resident_ = resident_;
    if (source_) result.source_ = std::make_shared<TransformedFrames>(source_, std::move(transform));
    return result;
}

FrameList FrameList::appending(const FrameList& other) const {
    // Returning the other list when one side is empty avoids a needless wrapper, and an empty side
    // then has no say in the residency flag.
    if (other.empty()) return *this;
    if (empty()) return other;
    FrameList result;
    // One side that reads on demand is enough to make the joined list non-resident.
    result.resident_ = resident_ && other.resident_;
    result.source_ = std::make_shared<JoinedFrames>(source_, other.source_);
    return result;
}

// Reads the frames one after another on the calling thread, so it blocks for every decode.
std::vector<ProcessedFrame> FrameList::materialize() const {
    std::vector<ProcessedFrame> frames;
    frames.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        frames.push_back(frame(i));
    return frames;
}

} // namespace movlark
