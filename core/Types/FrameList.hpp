#pragma once

#include "Types/Image.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace movlark {

// Where a FrameList's frames come from. Implementations are shared between lists (a subset
// keeps its parent's source) and used from any thread at once.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Fixed for the source's whole life.
    virtual std::size_t size() const = 0;
    // Without touching pixels.
    virtual double delay(std::size_t index) const = 0;
    // The whole frame; may decode, so it can take a while and must not run on the GUI thread
    // for a source that decodes. Never a null image for an index below size().
    virtual ProcessedFrame frame(std::size_t index) const = 0;
    // The picture when it can be had without decoding (held in memory now), else a null image.
    virtual Image cachedImage(std::size_t index) const = 0;
    // A hint that `index` is wanted soon; a source that decodes may start on it. Never blocks.
    virtual void prefetch(std::size_t /*index*/) const {}
    // The frame's source time; sources that know it without decoding say so.
    virtual std::optional<double> sourceTimestamp(std::size_t index) const {
        return frame(index).sourceTimestamp;
    }
};

// The frames of an animation in display order. Cheap to copy: copies, subsets, transforms and
// joins share their backing and decode nothing until a frame is asked for. A list either holds
// every picture (built from a vector) or reads them on demand from a FrameSource (a decoded
// file). Iteration yields ProcessedFrame values.
class FrameList {
public:
    FrameList() = default;
    // Holds these frames as they are.
    FrameList(std::vector<ProcessedFrame> frames); // NOLINT(google-explicit-constructor)
    explicit FrameList(std::shared_ptr<const FrameSource> source);
    // Frame k is `pictures(k)` shown for `delays[k]` with `sourceTimestamps[k]` (both one per
    // frame), its picture read each time it is asked for, on the reading thread.
    static FrameList readOnDemand(std::function<Image(std::size_t index)> pictures,
                                  std::vector<double> delays,
                                  std::vector<std::optional<double>> sourceTimestamps);

    std::size_t size() const;
    bool empty() const { return size() == 0; }

    double delay(std::size_t index) const;
    // As delay(): read without the picture where the source allows.
    std::optional<double> sourceTimestamp(std::size_t index) const;
    // Blocks while a frame decodes: call off the GUI thread unless isResident().
    Image image(std::size_t index) const;
    ProcessedFrame frame(std::size_t index) const;
    ProcessedFrame operator[](std::size_t index) const { return frame(index); }
    // The picture if it is in memory now, else a null image; never decodes.
    Image cachedImage(std::size_t index) const;
    void prefetch(std::size_t index) const;
    // True when every picture is held in memory (image() never decodes).
    bool isResident() const;

    // The frames at `indices`, in that order (repeats allowed); indices past the end are an
    // error (std::out_of_range).
    FrameList subset(std::span<const std::size_t> indices) const;
    // Frames [first, last) of this list.
    FrameList slice(std::size_t first, std::size_t last) const;
    // Each frame's picture through `transform` when it is read (delays unchanged). The transform
    // runs on whichever thread reads the frame.
    FrameList transformed(std::function<Image(const Image&)> transform) const;
    // This list's frames, then `other`'s.
    FrameList appending(const FrameList& other) const;
    // Every frame read into memory: for small lists and tests.
    std::vector<ProcessedFrame> materialize() const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ProcessedFrame;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ProcessedFrame;

        const_iterator() = default;
        const_iterator(const FrameList* list, std::size_t index) : list_(list), index_(index) {}
        ProcessedFrame operator*() const { return list_->frame(index_); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const FrameList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    const std::shared_ptr<const FrameSource>& source() const { return source_; }

private:
    std::shared_ptr<const FrameSource> source_;
    bool resident_ = true;
};

} // namespace movlark
