#pragma once

#include "Concurrency/MainExecutor.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace movlark {

// A value that others watch. A subscriber first receives the current value, then the value of
// every later set(), each delivered as its own task through the executor (never inside the call
// that subscribed or set), in order. Used from the main thread only; the executor is the main one.
template <typename T> class Observable {
public:
    // Keeps the subscriber's callback alive; dropping or cancelling it stops every delivery not yet
    // made, including ones already queued.
    class Subscription {
    public:
        Subscription() = default;
        explicit Subscription(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            cancel();
            alive_ = std::move(other.alive_);
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }

        void cancel() {
            if (alive_) *alive_ = false;
            alive_.reset();
        }

    private:
        std::shared_ptr<bool> alive_;
    };

    Observable(MainExecutor& executor, T initial) : executor_(executor), value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return value_; }

    // Stores the value and queues one delivery of it to each current subscriber (also when it
    // equals the previous value).
    void set(T value) {
        value_ = std::move(value);
        observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                        [](const Observer& o) { return !*o.alive; }),
                         observers_.end());
        for (const Observer& observer : observers_) deliver(observer, value_);
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> callback) {
        Observer observer{std::make_shared<bool>(true),
                          std::make_shared<std::function<void(const T&)>>(std::move(callback))};
        deliver(observer, value_);
        observers_.push_back(observer);
        return Subscription(observer.alive);
    }

private:
    struct Observer {
        std::shared_ptr<bool> alive;
        std::shared_ptr<std::function<void(const T&)>> callback;
    };

    void deliver(const Observer& observer, const T& value) {
        executor_.post([alive = observer.alive, callback = observer.callback, value] {
            if (*alive) (*callback)(value);
        });
    }

    MainExecutor& executor_;
    T value_;
    std::vector<Observer> observers_;
};

} // namespace movlark
