#pragma once

#include "Scripting/ScriptPlatform.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace movlark::test {

// A pointer that reports `position` (none: the display cannot be asked) and records jumps,
// moving there. Thread-safe.
class FakePointer : public ScriptPlatform::Pointer {
public:
    std::optional<Point> location() override {
        std::lock_guard lock(mutex_);
        return position_;
    }
    void jump(Point to) override {
        std::lock_guard lock(mutex_);
        jumps_.push_back(to);
        position_ = to;
    }

    void setPosition(std::optional<Point> position) {
        std::lock_guard lock(mutex_);
        position_ = position;
    }
    std::vector<Point> jumps() const {
        std::lock_guard lock(mutex_);
        return jumps_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Point> position_ = Point{0, 0};
    std::vector<Point> jumps_;
};

} // namespace movlark::test
