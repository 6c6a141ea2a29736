#pragma once

#include "Concurrency/MainExecutor.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// In-process notifications by name ("com.movlark.settingsChanged", …), with no object and no
// payload: a poster says that something changed and observers read the new state themselves.
// post() calls each observer registered without a queue at once, on the posting thread, and
// hands each observer registered with a queue to that executor. Every post is traced as "post".
// Thread-safe; an observer may add or remove observers (itself included) while being called.
class NotificationCenter {
public:
    // Removes its observer when destroyed or reset; a delivery already queued on an executor is
    // then dropped.
    class Observation {
    public:
        Observation() = default;
        Observation(NotificationCenter* center, uint64_t id, std::shared_ptr<std::atomic<bool>> alive)
            : center_(center), id_(id), alive_(std::move(alive)) {}
        Observation(Observation&& other) noexcept { *this = std::move(other); }
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation() { reset(); }

        void reset();

    private:
        NotificationCenter* center_ = nullptr;
        uint64_t id_ = 0;
        std::shared_ptr<std::atomic<bool>> alive_;
    };

    // The process-wide centre; lives until the process ends.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `queue` may be null (synchronous delivery); otherwise it must outlive the observation.
    [[nodiscard]] Observation addObserver(std::string name, MainExecutor* queue, std::function<void()> callback);
    void post(std::string_view name);

private:
    struct Entry {
        uint64_t id;
        std::string name;
        MainExecutor* queue;
        std::shared_ptr<std::function<void()>> callback;
        std::shared_ptr<std::atomic<bool>> alive;
    };

    void remove(uint64_t id);

    std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

} // namespace movlark
