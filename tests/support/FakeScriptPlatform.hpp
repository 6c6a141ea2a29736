#pragma once

#include "Scripting/ScriptPlatform.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"
#include "support/FakeInputSimulator.hpp"
#include "support/FakePointer.hpp"
#include "support/FakeScriptClock.hpp"
#include "support/FakeWindowManager.hpp"

#include <memory>

namespace movlark::test {

// One of each fake, kept for the test to script and inspect, and the platform that hands them
// to an engine. Screen recording and Accessibility are granted unless the test says otherwise.
struct FakeScriptPlatform {
    std::shared_ptr<FakeScriptClock> clock = std::make_shared<FakeScriptClock>();
    std::shared_ptr<FakeInputSimulator> input = std::make_shared<FakeInputSimulator>();
    std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
    std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
    std::shared_ptr<FakePermissionProbe> permissions = std::make_shared<FakePermissionProbe>(true, true);

    ScriptPlatform platform() const {
        ScriptPlatform result;
        result.clock = clock;
        result.inputSimulator = input;
        result.windowManager = windows;
        result.pointer = pointer;
        result.permissions = permissions;
        return result;
    }
};

} // namespace movlark::test
