#pragma once

#include "Scripting/ScriptPlatform.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"
#include "support/FakeInputSimulator.hpp"
#include "support/FakePointer.hpp"
#include "support/FakeScriptCapture.hpp"
#include "support/FakeScriptClock.hpp"
#include "support/FakeWindowManager.hpp"

#include <memory>
#include <string>
#include <vector>

namespace movlark::test {

// One of each fake, kept for the test to script and inspect, and the platform that hands them
// to an engine. Screen recording and Accessibility are granted unless the test says otherwise.
struct FakeScriptPlatform {
    std::shared_ptr<FakeScriptClock> clock = std::make_shared<FakeScriptClock>();
    std::shared_ptr<FakeInputSimulator> input = std::make_shared<FakeInputSimulator>();
    std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
    std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
    std::shared_ptr<FakePermissionProbe> permissions = std::make_shared<FakePermissionProbe>(true, true);
    std::shared_ptr<FakeScriptCapture> capture = std::make_shared<FakeScriptCapture>();
    // The paths the engine asked the viewer to show.
    std::shared_ptr<std::vector<std::string>> openedPreviews = std::make_shared<std::vector<std::string>>();

    ScriptPlatform platform() const {
        ScriptPlatform result;
        result.clock = clock;
        result.inputSimulator = input;
        result.windowManager = windows;
        result.pointer = pointer;
        result.permissions = permissions;
        result.capture = capture;
        result.openPreview = [opened = openedPreviews](const std::string& path) { opened->push_back(path); };
        return result;
    }
};

} // namespace movlark::test
