#include "Library/HoverFrameCache.hpp"

namespace movlark {

HoverFrameCache& HoverFrameCache::shared() {
    static HoverFrameCache cache;
    return cache;
}

std::shared_ptr<const HoverFrames> HoverFrameCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->frames;
}

void HoverFrameCache::insert(const std::string& key, std::shared_ptr<const HoverFrames> frames) {
    if (!frames) return;
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) {
        bytes_ -= found->second->frames->bytes;
        order_.erase(found->second);
        index_.erase(found);
    }
    if (frames->bytes > capacity_) return;
    bytes_ += frames->bytes;
    order_.push_front(Item{key, std::move(frames)});
    index_[key] = order_.begin();
    while (bytes_ > capacity_ && !order_.empty()) {
        bytes_ -= order_.back().frames->bytes;
        index_.erase(order_.back().key);
        order_.pop_back();
    }
}

void HoverFrameCache::clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
    bytes_ = 0;
}

std::uint64_t HoverFrameCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t HoverFrameCache::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

} // namespace movlark
