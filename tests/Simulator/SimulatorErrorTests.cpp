/*
 * Pins down the texts of the simulator errors and the rules for reading the simctl device list.
 * Damage to the outer document makes the parser throw one fixed recording error, whereas a bad
 * entry inside a valid devices object is left out and the rest is kept. Callers can thus tell an
 * unreadable list from one without usable devices, and the error texts can list the booted devices
 * that the parser reported.
 */
#include "Capture/SimctlDeviceListParser.hpp"
#include "Capture/SimulatorError.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

const SimulatorDevice bootedA{"AAAA-1111", "iPhone A", true};
const SimulatorDevice bootedB{"BBBB-2222", "iPad B", true};
const SimulatorDevice shutDown{"CCCC-3333", "iPhone C", false};

TEST(SimulatorErrorTest, DescriptionsOfEveryCase) {
    struct Row {
        const char* name;
        SimulatorError error;
        std::string description;
    };
    // The device list passed to an error is filtered when the text is built: only booted devices
    // appear, in the order given, and without one the heading is left out too. The shut-down
    // iPhone C therefore never shows up in a list.
    const Row rows[] = {
        {"no booted device, none booted", SimulatorError::noBootedDevice({shutDown}),
         "No booted simulator. Boot one in Xcode, or run 'xcrun simctl boot <udid>'."},
        {"no booted device, two booted", SimulatorError::noBootedDevice({bootedA, shutDown, bootedB}),
         "No booted simulator. Boot one in Xcode, or run 'xcrun simctl boot <udid>'.\nBooted simulators:\n"
         "  iPhone A (AAAA-1111)\n  iPad B (BBBB-2222)"},
        {"not found, empty list", SimulatorError::deviceNotFound("iPad", {}),
         "No simulator matching 'iPad'."},
        {"not found, one booted", SimulatorError::deviceNotFound("x", {shutDown, bootedA}),
         "No simulator matching 'x'.\nBooted simulators:\n  iPhone A (AAAA-1111)"},
        {"not booted", SimulatorError::notBooted(shutDown),
         "Simulator 'iPhone C' (CCCC-3333) is not booted. Run 'xcrun simctl boot CCCC-3333' first."},
        {"recording failed", SimulatorError::recordingFailed("boom"), "Simulator recording failed: boom"},
        {"audio unsupported", SimulatorError::audioUnsupported(),
         "simctl captures no audio, so --audio cannot be combined with --simulator. Record the Simulator "
         "window "
         "with --app Simulator if you need system audio, at the cost of native resolution."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.errorDescription(), row.description);
        // what() has to return the same text as errorDescription(), because code that catches
        // std::exception sees nothing else.
        EXPECT_STREQ(row.error.what(), row.description.c_str());
    }
}

// A device needs a udid and a name that are both strings, so the entry without a udid and U5 are
// dropped. The state must be exactly Booted; a missing, numeric or lower-case state counts as not
// booted. isAvailable is ignored, so U7 stays.
TEST(SimctlDeviceListParserTest, ReadsDevicesOfWellFormedRuntimes) {
    const std::string json = R"({
      "devices": {
        "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
          {"udid": "U1", "name": "iPhone 15", "state": "Booted", "isAvailable": true},
          {"udid": "U2", "name": "iPhone 15 Pro", "state": "Shutdown"},
          {"udid": "U3", "name": "lower-case state", "state": "booted"},
          {"udid": "U4", "name": "no state"},
          {"name": "no udid", "state": "Booted"},
          {"udid": "U5", "name": 42, "state": "Booted"},
          {"udid": "U6", "name": "numeric state", "state": 1},
          {"udid": "U7", "name": "unavailable", "state": "Booted", "isAvailable": false}
        ],
        "runtime-that-is-a-string": "iOS",
        "runtime-with-a-number": [{"udid": "U8", "name": "skipped", "state": "Booted"}, 3],
        "com.apple.CoreSimulator.SimRuntime.iOS-16-4": [
          {"udid": "U9", "name": "iPad", "state": "Booted"}
        ],
        "empty-runtime": []
      }
    })";
    // One element that is not an object discards its whole runtime, which is why U8 is missing
    // although its own entry is complete. Devices keep the order of the document: the iOS 17
    // runtime comes before iOS 16, where sorted keys would put U9 first.
    const std::vector<SimulatorDevice> expected{
        {"U1", "iPhone 15", true}, {"U2", "iPhone 15 Pro", false}, {"U3", "lower-case state", false},
        {"U4", "no state", false}, {"U6", "numeric state", false}, {"U7", "unavailable", true},
        {"U9", "iPad", true},
    };
    EXPECT_EQ(SimctlDeviceListParser::parse(json), expected);
}

TEST(SimctlDeviceListParserTest, MalformedDocumentsFailWithTheOneMessage) {
    struct Row {
        const char* name;
        std::string json;
    };
    // The last row passes its length because a plain C string would end at the NUL and leave a
    // valid document: 15 characters, the NUL and 14 more make 30. The truncated row shows that a
    // device read before the break is not returned.
    const Row rows[] = {
        {"empty text", ""},
        {"not JSON", "devices:"},
        {"top-level array", R"([{"devices": {}}])"},
        {"empty object", "{}"},
        {"no devices member", R"({"runtimes": {}})"},
        {"devices is an array", R"({"devices": []})"},
        {"devices is a string", R"({"devices": "none"})"},
        {"truncated", R"({"devices": {"r": [{"udid": "U1", "name": "A")"},
        {"invalid UTF-8", std::string("{\"devices\": {\"r\": [{\"udid\": \"\xff\", \"name\": \"A\"}]}}")},
        {"text after a NUL byte", std::string("{\"devices\": {}}\0{\"devices\": 1}", 30)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            SimctlDeviceListParser::parse(row.json);
            // Reached only if parse returns normally, which would otherwise let the row pass
            // without a check.
            ADD_FAILURE() << "parsed";
        } catch (const SimulatorError& error) {
            EXPECT_EQ(error,
                      SimulatorError::recordingFailed("could not parse 'simctl list devices --json' output"));
            EXPECT_STREQ(error.what(),
                         "Simulator recording failed: could not parse 'simctl list devices --json' output");
        }
    }
}

TEST(SimctlDeviceListParserTest, EmptyDevicesObjectIsAnEmptyList) {
    EXPECT_TRUE(SimctlDeviceListParser::parse(R"({"devices": {}})").empty());
    // A runtime that is not an array is skipped and unknown members beside devices are ignored, so
    // neither counts as a malformed document.
    EXPECT_TRUE(SimctlDeviceListParser::parse(R"({"devices": {"r": "x"}, "other": 1})").empty());
}

} // namespace
} // namespace movlark
