/*
 * Stores shared frame sets by key and charges each one its pixel bytes, which is what the capacity
 * is measured in.
 */
#include "Library/HoverFrameCache.hpp"

namespace movlark {

HoverFrameCache& HoverFrameCache::shared() {
    static HoverFrameCache cache;
    return cache;
}

std::shared_ptr<const HoverFrames> HoverFrameCache::find(const std::string& key) {
    return frames_.find(key).value_or(nullptr);
}

void HoverFrameCache::insert(const std::string& key, std::shared_ptr<const HoverFrames> frames) {
    if (!frames) return;
    // Read before the call, because arguments have no fixed evaluation order and the move could
    // empty the pointer first.
    const std::uint64_t bytes = frames->bytes;
    frames_.insert(key, std::move(frames), bytes);
}

} // namespace movlark
