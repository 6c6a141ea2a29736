/*
 * Delivers named posts to registered callbacks, directly on the posting thread or through the
 * executor given at registration. An Observation stands for one registration, and resetting it
 * takes the entry out. Each entry shares an atomic flag with its Observation, so a delivery
 * already queued can still be called off.
 */
#include "Shell/NotificationCenter.hpp"

#include "Shell/Trace.hpp"

#include <algorithm>
#include <utility>

namespace movlark {

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    // Without this test a self-move would reset the registration it is meant to keep.
    if (this != &other) {
        reset();
        center_ = std::exchange(other.center_, nullptr);
        id_ = std::exchange(other.id_, 0);
        alive_ = std::move(other.alive_);
    }
    return *this;
}

void NotificationCenter::Observation::reset() {
    // Cleared first: a callback already copied or queued by post() is out of remove()'s reach and
    // checks this flag before running.
    if (alive_) alive_->store(false);
    if (center_) center_->remove(id_);
    center_ = nullptr;
    alive_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Not destroyed at exit, so an Observation reset that late still finds its center.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, MainExecutor* queue,
                                                                std::function<void()> callback) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard lock(mutex_);
    const uint64_t id = nextId_++;
    entries_.push_back(
        Entry{id, std::move(name), queue, std::make_shared<std::function<void()>>(std::move(callback)), alive});
    return Observation(this, id, alive);
}

void NotificationCenter::post(std::string_view name) {
    if (Trace::enabled()) Trace::record("post", {{"name", std::string(name)}});
    // Callbacks run from this copy without the lock, so they may add or remove observers or post
    // again.
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_)
            if (entry.name == name) matching.push_back(entry);
    }
    for (const Entry& entry : matching) {
        if (entry.queue) {
            // The shared pointers keep the callback alive until the queue runs it, even if its
            // entry has been removed.
            entry.queue->post([alive = entry.alive, callback = entry.callback] {
                if (alive->load()) (*callback)();
            });
        } else if (entry.alive->load()) {
            (*entry.callback)();
        }
    }
}

void NotificationCenter::remove(uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

} // namespace movlark
