#pragma once

#include <memory>

namespace movlark {

// The two permissions the recording and driving features depend on, read without prompting.
// On X11 "screen recording granted" means the X display opens and its root window can be read;
// "Accessibility trusted" means the AT-SPI bus is reachable. Both are asked afresh on every
// call (nothing is cached), so a change shows up without a restart. Calls block for at most a
// couple of seconds (a D-Bus round trip) and may come from any thread.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    virtual bool screenRecordingGranted() = 0;
    virtual bool accessibilityTrusted() = 0;

    // Both answers of the probe in force, as every reader of them shows them (the MCP
    // permissions resource, check_permissions, movlark_status): a probe that throws counts as
    // not granted. One function, so that no two readers can tell them apart.
    struct Status {
        bool screenRecording = false;
        bool accessibility = false;
    };
    static Status status();

    // The probe in force: the test override when one is set, else the system probe.
    static std::shared_ptr<PermissionProbe> current();
    // Tests force the granted or denied paths with a probe of their own; null puts the system
    // probe back. Returns the override it replaced.
    static std::shared_ptr<PermissionProbe> setOverrideForTesting(std::shared_ptr<PermissionProbe> probe);
};

} // namespace movlark
