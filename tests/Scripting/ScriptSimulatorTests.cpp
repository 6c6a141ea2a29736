/*
 * Runs device-recording scripts against a fake simulator driver and checks the printed line, the
 * stored segment, the session state and the error texts. A recording lives in the engine between
 * calls of `statements`, so one call can start it and a later one can tap or stop it. The driver
 * has to be set on the engine before the first `record simulator`, and real time has to pass
 * before `stop` where frames are expected.
 */
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Capture/SimulatorSession.hpp"
#include "Capture/WindowRaiser.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

std::shared_ptr<FakeSimulatorDriver> smallDevice(int width) {
    FakeSimulatorDriver::Options options;
    options.screenWidth = width;
    options.screenHeight = 400;
    options.framesPerSecond = 10;
    return std::make_shared<FakeSimulatorDriver>(options);
}

// Records the device for a moment of real time (the fake driver writes its movie as time passes).
void recordBriefly(EngineOnFakes& e, const std::string& recordStatement) {
    e.statements(recordStatement);
    // At the fake's 10 frames per second, 400 ms spans about four frames, so the segment has
    // pictures even if one comes late.
    std::this_thread::sleep_for(400ms);
    e.statements("stop");
}

TEST(ScriptSimulator, RecordingsAndTheirFrames) {
    struct Case {
        const char* name;
        int deviceWidth;
        std::string maxWidth; // empty: the default
        std::string statement;
        std::string line;
        int frameWidth;
    };
    // The expected width follows the limit: 1000 is cut to 800 by default, 600 is already below
    // it, and "0" lifts the limit. The duration 0.01 is printed with one decimal, hence "0.0s".
    const std::vector<Case> cases = {
        {"wide frames are scaled to 800", 1000, "", "record simulator", "Recording simulator Fake iPhone...",
         800},
        {"max-width 0 keeps the device's size", 1000, "0", "record simulator \"Fake iPhone\" continue",
         "Recording simulator Fake iPhone...", 1000},
        {"narrow frames stay as they are", 600, "", "record simulator duration 0.01",
         "Recording simulator Fake iPhone for 0.0s...", 600},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        e.engine.simulatorDriver = smallDevice(row.deviceWidth);
        // An empty string leaves the setting untouched, which differs from setting it to "0".
        if (!row.maxWidth.empty()) e.engine.context().settings["max-width"] = row.maxWidth;
        e.statements(row.statement);
        EXPECT_EQ(e.lines().at(0), row.line);
        // A recording still running after its statement needs time for frames and an explicit
        // stop; one that has already ended skips this block.
        if (e.engine.activeRecorder) {
            EXPECT_TRUE(e.engine.activeIsDeviceCapture);
            EXPECT_TRUE(e.engine.activeIsRegionCapture);
            ASSERT_TRUE(e.engine.activeSimulatorSession);
            std::this_thread::sleep_for(400ms);
            e.statements("stop");
        }
        if (row.statement.find("duration") != std::string::npos)
            continue; // stopped at once: may hold no frame
        // These two checks guard the indexing below them. ASSERT leaves the whole test function,
        // so a failure here also skips the remaining rows.
        ASSERT_EQ(e.engine.context().segments.size(), 1u);
        const RecordedSegment& segment = e.engine.context().segments[0];
        ASSERT_FALSE(segment.frames.empty());
        EXPECT_EQ(segment.picture(0).width(), row.frameWidth);
        EXPECT_TRUE(segment.isDeviceCapture);
        EXPECT_FALSE(e.engine.activeSimulatorSession);
    }
}

TEST(ScriptSimulator, Failures) {
    struct Case {
        const char* name;
        bool driver;
        std::string script;
        // The whole expected text of a ScriptError; empty means that an exception of another type
        // must be thrown.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no driver", false, "record simulator", "Line 1: Simulator capture is unavailable in this context."},
        {"tap before any recording", true, "tap 1 1",
         "Line 1: 'tap' requires an active 'record simulator' capture."},
        {"tap outside a device recording", true, "record region 0 0 10 10\ntap 1 1",
         "Line 2: 'tap' requires an active 'record simulator' capture."},
        {"no window raiser: the first tap cannot calibrate", true, "record simulator\ntap 10 10",
         "Simulator window raising is unavailable in this context (no WindowRaiser injected)."},
        {"unknown device", true, "record simulator \"Pixel\"", ""},
    };
    // Messages are compared whole, including the "Line N:" prefix where the row has one, so
    // rewording an engine error means changing its row here.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        if (row.driver) e.engine.simulatorDriver = smallDevice(600);
        bool failed = false;
        try {
            e.statements(row.script);
        } catch (const ScriptError& error) {
            failed = true;
            EXPECT_EQ(error.errorDescription(), row.error);
        } catch (const std::exception& error) {
            failed = true; // the device lookup's own error type
            EXPECT_TRUE(row.error.empty()) << error.what();
        }
        // Catches a script that ran to its end without throwing, which neither handler would
        // notice.
        EXPECT_TRUE(failed);
        // Some rows start a recording and then fail on the tap, so it may still be active here and
        // is ended before the engine goes away.
        e.engine.cleanupActiveRecording();
    }
}

// A tap after the recording stopped finds no session; the segment keeps (0, 0, device size).
TEST(ScriptSimulator, StopEndsTheSession) {
    EngineOnFakes e;
    e.engine.simulatorDriver = smallDevice(600);
    recordBriefly(e, "record simulator");
    EXPECT_EQ(expectScriptError([&] { e.statements("tap 1 1"); }).errorDescription(),
              "Line 1: 'tap' requires an active 'record simulator' capture.");
    ASSERT_EQ(e.engine.context().segments.size(), 1u);
    EXPECT_EQ(e.engine.context().segments[0].windowFrame.x, 0);
    EXPECT_EQ(e.engine.context().segments[0].windowFrame.y, 0);
}

} // namespace
} // namespace movlark::test
