#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace movlark {

// Values by key within a memory budget: each value is inserted with the bytes it holds, and the
// least recently used go first once the total passes the capacity. A value larger than the whole
// capacity is not kept. Any thread (one lock).
template <typename Value>
class RecentlyUsedCache {
public:
    explicit RecentlyUsedCache(std::uint64_t capacityBytes) : capacity_(capacityBytes) {}

    // The value kept for `key`, marked as the most recently used.
    std::optional<Value> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->value;
    }

    // Keeps `value` as the most recently used, replacing what `key` had.
    void insert(const std::string& key, Value value, std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            bytes_ -= found->second->bytes;
            order_.erase(found->second);
            index_.erase(found);
        }
        if (bytes > capacity_) return;
        bytes_ += bytes;
        order_.push_front(Item{key, std::move(value), bytes});
        index_[key] = order_.begin();
        while (bytes_ > capacity_ && !order_.empty()) {
            bytes_ -= order_.back().bytes;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }

    void clear() {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
        bytes_ = 0;
    }

    std::uint64_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

private:
    struct Item {
        std::string key;
        Value value;
        std::uint64_t bytes;
    };

    mutable std::mutex mutex_;
    std::uint64_t capacity_;
    std::uint64_t bytes_ = 0;
    std::list<Item> order_; // most recent first
    std::unordered_map<std::string, typename std::list<Item>::iterator> index_;
};

} // namespace movlark
