#pragma once

#include "Platform/PermissionProbe.hpp"

namespace movlark {

// Answers what it is told (both false unless set). Tests install it with
// PermissionProbe::setOverrideForTesting to take the granted or denied paths.
class FakePermissionProbe : public PermissionProbe {
public:
    FakePermissionProbe(bool screenRecording = false, bool accessibility = false)
        : screenRecording(screenRecording), accessibility(accessibility) {}
    bool screenRecordingGranted() override { return screenRecording; }
    bool accessibilityTrusted() override { return accessibility; }

    bool screenRecording;
    bool accessibility;
};

} // namespace movlark
