#pragma once

#include "Platform/LoginItemError.hpp"
#include "Platform/LoginItemService.hpp"

#include <optional>
#include <string>

namespace movlark {

// A login item whose status is whatever it was set to, and whose register/unregister calls fail
// with a given description while one is set. Success moves the status to enabled / notRegistered.
// Counts the calls, so tests see what was (not) attempted.
class FakeLoginItemService : public LoginItemService {
public:
    explicit FakeLoginItemService(LoginItemStatus status = LoginItemStatus::notRegistered)
        : currentStatus(status) {}

    LoginItemStatus status() const override { return currentStatus; }

    void registerItem() override {
        ++registerCalls;
        if (registerFailure) throw LoginItemError(*registerFailure);
        currentStatus = LoginItemStatus::enabled;
    }

    void unregisterItem() override {
        ++unregisterCalls;
        if (unregisterFailure) throw LoginItemError(*unregisterFailure);
        currentStatus = LoginItemStatus::notRegistered;
    }

    LoginItemStatus currentStatus;
    std::optional<std::string> registerFailure;
    std::optional<std::string> unregisterFailure;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

} // namespace movlark
