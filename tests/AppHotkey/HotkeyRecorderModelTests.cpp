/*
 * Feeds key presses, focus losses and owner updates straight into a HotkeyRecorderModel, with no
 * window or X server involved, and checks its answers, its texts and the callbacks it makes.
 * Reports hooks those callbacks and keeps them as strings in order, so a test can compare the
 * whole sequence at once. The table test gives each row a fresh model. The second test walks one
 * model through idle, recording and idle again, so its steps build on each other and can't be
 * reordered.
 */
#include "Hotkey/HotkeyRecorderModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using KeyResult = HotkeyRecorderModel::KeyResult;

// X modifier state bits.
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kMod1 = 8, kNumLock = 16, kMod4 = 64;

// Records what the field reports.
struct Reports {
    // The callbacks capture `this`, so a Reports must stay where it was built and be alive
    // whenever the model reports.
    explicit Reports(HotkeyRecorderModel& model) {
        model.onStartRecording = [this] { events.push_back("start"); };
        model.onRecord = [this](uint32_t keyCode, uint32_t modifiers) {
            events.push_back("record " + std::to_string(keyCode) + "/" + std::to_string(modifiers));
        };
        model.onCancel = [this] { events.push_back("cancel"); };
        // Counted apart from `events`, so the exact event comparisons don't depend on how often a
        // value changed.
        model.onValueChanged = [this] { ++valueChanges; };
    }
    std::vector<std::string> events;
    int valueChanges = 0;
};

// One key press while recording: what it means and what is reported.
TEST(HotkeyRecorderModel, KeyPressesWhileRecording) {
    struct Row {
        const char* name;
        std::optional<uint16_t> key;
        // Raw X bits go in, but the report uses the stored modifier values: Mod4 alone comes out
        // as 256, Mod4 with Shift (65) as 768. Lock bits drop out, so Lock with Mod4 (66) is 256
        // too.
        uint16_t state;
        KeyResult result;
        std::string report; // empty: nothing
    };
    const Row rows[] = {
        {"6 alone", 22, 0, KeyResult::ignored, ""},
        {"shift-6", 22, kShift, KeyResult::ignored, ""},
        {"command-shift-6", 22, kMod4 | kShift, KeyResult::recorded, "record 22/768"},
        {"control-option-command-G", 5, kControl | kMod1 | kMod4, KeyResult::recorded, "record 5/6400"},
        {"caps lock and command-R", 15, kLock | kMod4, KeyResult::recorded, "record 15/256"},
        {"num lock and control-option-R", 15, kNumLock | kControl | kMod1, KeyResult::recorded,
         "record 15/6144"},
        {"command-Escape", 53, kMod4, KeyResult::cancelled, "cancel"},
        {"Escape", 53, 0, KeyResult::cancelled, "cancel"},
        {"command-Delete", 51, kMod4, KeyResult::recorded, "record 51/256"},
        {"Delete alone", 51, 0, KeyResult::ignored, ""},
        {"Return with shift", 36, kShift, KeyResult::ignored, ""},
        // X reports the modifier keys' own presses: Alt pressed while Control is held is no
        // combination yet.
        {"option key while control is held", 0x3A, kControl, KeyResult::ignored, ""},
        {"a key without a virtual code", std::nullopt, kMod4, KeyResult::ignored, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HotkeyRecorderModel model;
        Reports reports(model);
        ASSERT_TRUE(model.startRecording());
        // Drops the "start" event, leaving only what the key press itself reports.
        reports.events.clear();
        EXPECT_EQ(model.keyPress(row.key, row.state), row.result);
        EXPECT_EQ(reports.events,
                  row.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.report});
        // An ignored key keeps the field listening; recording or cancelling ends it.
        EXPECT_EQ(model.isRecording(), row.result == KeyResult::ignored);
        // The field never shows what it recorded: the owner pushes it back.
        EXPECT_EQ(model.keyCode(), 22u);
        EXPECT_EQ(model.modifiers(), 768u);
    }
}

TEST(HotkeyRecorderModel, StartingFocusAndTheOwnersState) {
    HotkeyRecorderModel model;
    Reports reports(model);
    EXPECT_EQ(model.displayText(), "Shift+Super+6");
    EXPECT_EQ(model.accessibilityValue(), "Shift+Super+6");
    EXPECT_EQ(model.keyPress(53, 0), KeyResult::passedOn) << "Escape while idle belongs to the window";
    model.focusLost();
    EXPECT_TRUE(reports.events.empty());

    EXPECT_TRUE(model.startRecording());
    EXPECT_FALSE(model.startRecording()) << "a second click changes nothing";
    EXPECT_EQ(model.displayText(), "Type shortcut…");
    EXPECT_EQ(model.accessibilityValue(), "Listening for a new shortcut");
    model.focusLost();
    // Recording has already ended here, so this second loss must not add another "cancel".
    model.focusLost();
    EXPECT_EQ(reports.events, (std::vector<std::string>{"start", "cancel"}));

    // The owner's push reports no callback, one value change per changed field.
    reports.valueChanges = 0;
    // Three fields differ: key code 22 to 15, modifiers 768 to 6144, recording off to on.
    model.update(15, 6144, true);
    EXPECT_EQ(reports.valueChanges, 3);
    EXPECT_EQ(model.accessibilityValue(), "Listening for a new shortcut");
    // Only the recording flag differs now, so the count goes from 3 to 4.
    model.update(15, 6144, false);
    EXPECT_EQ(reports.valueChanges, 4);
    EXPECT_EQ(model.displayText(), "Ctrl+Alt+R");
    EXPECT_EQ(reports.events, (std::vector<std::string>{"start", "cancel"}));
}

} // namespace
} // namespace movlark::test
