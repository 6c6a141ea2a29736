#pragma once

#include "Library/HoverFrames.hpp"
#include "Library/RecentlyUsedCache.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace movlark {

// The decoded hover animations of every library thumbnail, least recently used first out once
// their pixels pass the capacity, so a library of fifty long recordings hovered in turn never
// holds more than one budget of frames. A set larger than the whole capacity is not kept.
// Any thread.
class HoverFrameCache {
public:
    static constexpr std::uint64_t kDefaultCapacityBytes = std::uint64_t{32} << 20;

    // The one cache all thumbnails share.
    static HoverFrameCache& shared();

    explicit HoverFrameCache(std::uint64_t capacityBytes = kDefaultCapacityBytes) : frames_(capacityBytes) {}

    // The frames kept for `key`, marked as the most recently used; null when none are.
    std::shared_ptr<const HoverFrames> find(const std::string& key);
    void insert(const std::string& key, std::shared_ptr<const HoverFrames> frames);
    void clear() { frames_.clear(); }

    std::uint64_t bytes() const { return frames_.bytes(); }
    std::size_t count() const { return frames_.count(); }

private:
    RecentlyUsedCache<std::shared_ptr<const HoverFrames>> frames_;
};

} // namespace movlark
