#pragma once

#include "Platform/HotkeyBackend.hpp"

#include <string>

namespace movlark {

// The desktop's shortcuts when there are none to be had (no X display): every registration is
// refused, so the program runs on without a global shortcut. `reason` says why, for the log.
class UnavailableHotkeyBackend : public HotkeyBackend {
public:
    explicit UnavailableHotkeyBackend(std::string reason) : reason_(std::move(reason)) {}

    std::optional<Handle> registerHotkey(uint32_t, uint32_t, Purpose) override { return std::nullopt; }
    void unregisterHotkey(Handle) override {}
    void setPressHandler(std::function<void()>) override {}

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

} // namespace movlark
