#pragma once

#include "Platform/PermissionProbe.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace movlark {

// The probe an interface-test launch installs from MOVLARK_TEST_PERMISSIONS: the permissions it
// names answer as told, the others come from the system probe.
class OverridePermissionProbe : public PermissionProbe {
public:
    struct Answers {
        std::optional<bool> screen;
        std::optional<bool> accessibility;
    };

    // "screen=denied", "screen=denied,accessibility=denied" (each also "=granted"). None for any
    // other text, an empty one included.
    static std::optional<Answers> parse(std::string_view text);

    explicit OverridePermissionProbe(Answers answers);

    bool screenRecordingGranted() override;
    bool accessibilityTrusted() override;

private:
    Answers answers_;
    std::shared_ptr<PermissionProbe> system_;
};

} // namespace movlark
