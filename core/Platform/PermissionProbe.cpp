/*
 * Chooses the permission probe in force and gathers its two answers. status() goes through
 * current(), so a test override reaches its callers too. The mutex guards only the override
 * pointer, not the probe calls.
 */
#include "Platform/PermissionProbe.hpp"

#include "Platform/SystemPermissionProbe.hpp"

#include <exception>
#include <mutex>

namespace movlark {

namespace {
std::mutex gOverrideMutex;
std::shared_ptr<PermissionProbe> gOverride;
} // namespace

std::shared_ptr<PermissionProbe> PermissionProbe::current() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (gOverride) return gOverride;
    }
    return std::make_shared<SystemPermissionProbe>();
}

PermissionProbe::Status PermissionProbe::status() {
    // Held for both questions, so an override swapped meanwhile can neither mix the answers nor
    // destroy the probe.
    const std::shared_ptr<PermissionProbe> probe = current();
    const auto answer = [&probe](bool (PermissionProbe::*test)()) {
        try {
            return ((*probe).*test)();
        } catch (const std::exception&) {
            return false;
        }
    };
    return Status{answer(&PermissionProbe::screenRecordingGranted), answer(&PermissionProbe::accessibilityTrusted)};
}

std::shared_ptr<PermissionProbe>
PermissionProbe::setOverrideForTesting(std::shared_ptr<PermissionProbe> probe) {
    std::lock_guard lock(gOverrideMutex);
    std::swap(gOverride, probe);
    return probe;
}

} // namespace movlark
