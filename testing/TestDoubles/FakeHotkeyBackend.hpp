#pragma once

#include "Platform/HotkeyBackend.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace movlark {

// A desktop whose shortcuts are a set: combinations in `taken` belong to another program, every
// other one is free. Keeps HotkeyBackend's contract (a held combination may be registered again
// and stays held until its last registration is returned) and records every call, so tests see
// what was asked. press() plays a real press of a held combination on the calling thread.
class FakeHotkeyBackend : public HotkeyBackend {
public:
    using Combination = std::pair<uint32_t, uint32_t>;

    struct Call {
        enum class Kind { registerHotkey, unregisterHotkey } kind;
        Combination combination;
        Purpose purpose = Purpose::live;
        bool succeeded = true;
    };

    std::optional<Handle> registerHotkey(uint32_t keyCode, uint32_t modifiers, Purpose purpose) override {
        std::lock_guard lock(mutex_);
        const Combination combination{keyCode, modifiers};
        const bool free = !taken.count(combination);
        calls.push_back({Call::Kind::registerHotkey, combination, purpose, free});
        if (!free) return std::nullopt;
        handles_[nextHandle_] = combination;
        return nextHandle_++;
    }

    void unregisterHotkey(Handle handle) override {
        std::lock_guard lock(mutex_);
        const auto found = handles_.find(handle);
        if (found == handles_.end()) return;
        calls.push_back({Call::Kind::unregisterHotkey, found->second});
        handles_.erase(found);
    }

    void setPressHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // The combinations registered now (each once, however many registrations share it).
    std::set<Combination> held() const {
        std::lock_guard lock(mutex_);
        std::set<Combination> result;
        for (const auto& [handle, combination] : handles_)
            result.insert(combination);
        return result;
    }

    // A press of `combination`: reaches the handler only while it is held. True when delivered.
    bool press(Combination combination) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            bool isHeld = false;
            for (const auto& [handle, held] : handles_)
                isHeld = isHeld || held == combination;
            if (!isHeld || !handler_) return false;
            handler = handler_;
        }
        handler();
        return true;
    }

    // How many registrations of the given purpose were asked for.
    int registrations(Purpose purpose) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const Call& call : calls)
            if (call.kind == Call::Kind::registerHotkey && call.purpose == purpose) ++count;
        return count;
    }

    std::set<Combination> taken;
    std::vector<Call> calls;

private:
    mutable std::mutex mutex_;
    std::map<Handle, Combination> handles_;
    std::function<void()> handler_;
    Handle nextHandle_ = 1;
};

} // namespace movlark
