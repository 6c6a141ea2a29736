#pragma once

#include "Scripting/ScriptPlatform.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"
#include "support/FakeCDPDriver.hpp"
#include "support/FakeChromeLauncher.hpp"
#include "support/FakeDemoDriver.hpp"
#include "support/FakeInputSimulator.hpp"
#include "support/FakePointer.hpp"
#include "support/FakeScriptCapture.hpp"
#include "support/FakeScriptClock.hpp"
#include "support/FakeWindowManager.hpp"

#include <map>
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

    // The demo-session side: accessibility drivers by process, the browser launcher and the
    // DevTools drivers handed out on connection.
    struct Demo {
        // The driver `makeAXDriver` gives for a process; a process without one gets a new empty
        // FakeDemoDriver (kept here). `axError`, when set, is thrown instead.
        std::map<int32_t, std::shared_ptr<FakeDemoDriver>> applications;
        std::optional<DemoDriverError> axError;
        std::vector<int32_t> axRequests;
        // Processes asked about on the accessibility bus, in order; the first
        // `absentFromBusChecks` answers are "not there yet".
        std::vector<int32_t> busChecks;
        std::size_t absentFromBusChecks = 0;
        // Every connection makes a FakeCDPDriver numbered from 1 (kept in `browsers`), after
        // `prepareBrowser` has set it up; `connectError`, when set, is thrown instead (the
        // session given to the connection is dropped, as a failed connection drops it).
        std::optional<DemoDriverError> connectError;
        std::function<void(FakeCDPDriver&)> prepareBrowser;
        std::vector<std::shared_ptr<FakeCDPDriver>> browsers;
        std::shared_ptr<BrowserCallLog> log = std::make_shared<BrowserCallLog>();
    };
    std::shared_ptr<Demo> demo = std::make_shared<Demo>();
    std::shared_ptr<FakeChromeLauncher> launcher = [log = demo->log] {
        auto made = std::make_shared<FakeChromeLauncher>();
        made->onLaunch = [log](const std::string& call) { log->add(call); };
        return made;
    }();

    ScriptPlatform platform() const {
        ScriptPlatform result;
        result.clock = clock;
        result.inputSimulator = input;
        result.windowManager = windows;
        result.pointer = pointer;
        result.permissions = permissions;
        result.capture = capture;
        result.openPreview = [opened = openedPreviews](const std::string& path) { opened->push_back(path); };
        result.makeAXDriver = [demo = demo](int32_t processID) -> std::shared_ptr<DemoDriver> {
            demo->axRequests.push_back(processID);
            if (demo->axError) throw *demo->axError;
            std::shared_ptr<FakeDemoDriver>& driver = demo->applications[processID];
            if (!driver) driver = std::make_shared<FakeDemoDriver>();
            return driver;
        };
        // A browser's page is driven like an application, by the driver of its process.
        result.makeWebPageDriver = result.makeAXDriver;
        result.onAccessibilityBus = [demo = demo](int32_t processID) {
            demo->busChecks.push_back(processID);
            return demo->busChecks.size() > demo->absentFromBusChecks;
        };
        result.chromeLauncher = launcher;
        result.connectCDP = [demo = demo](ChromeLauncher::Session session) -> std::shared_ptr<CDPDriver> {
            demo->log->add("connect " + session.webSocketURL());
            if (demo->connectError) throw *demo->connectError;
            auto driver = std::make_shared<FakeCDPDriver>(std::move(session),
                                                          static_cast<int>(demo->browsers.size()) + 1, demo->log);
            if (demo->prepareBrowser) demo->prepareBrowser(*driver);
            demo->browsers.push_back(driver);
            return driver;
        };
        return result;
    }
};

} // namespace movlark::test
