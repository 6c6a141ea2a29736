/*
 * Tests the logic behind the tray icon and its menu, the copy command for recent files, the
 * notices and the review prompt, using recorded values in place of real widgets. The icon tests
 * hand the model a phase, step a ManualExecutor by hand and read what the model pushed into the
 * view, so blinking and turning need no real waiting. The notice tests install a backend that
 * stores what it is given and responders that append to a list. Notices, library entries and
 * preferences are reached through static calls, so they are shared state: the notice fixture takes
 * its hooks out again, while the library and review tests count from an empty start.
 */
#include "Shell/NotificationManager.hpp"
#include "Editing/GIFEditor.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "App/ReviewManager.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/Workspace.hpp"
#include "Recording/RecordingPhase.hpp"
#include "Settings/SettingsManager.hpp"
#include "StatusBar/RecentGIFCommands.hpp"
#include "StatusBar/StatusIconAppearance.hpp"
#include "StatusBar/StatusItemModel.hpp"
#include "StatusBar/StatusMenuModel.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"
#include "Types/FrameList.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ctime>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Phase = RecordingPhase;

// The update flag changes the picture's tint and tool tip in idle but not while recording, which
// stays red with its own text. Both idle rows keep the plain accessible name; in the other rows it
// repeats the tool tip.
TEST(StatusIconAppearance, EachPhaseHasItsPictureTintAndTexts) {
    struct Row {
        Phase phase;
        bool update;
        const char* image;
        StatusTint tint;
        const char* toolTip;
        const char* accessible;
    };
    const Row rows[] = {
        {Phase::idle, false, "tray", StatusTint::none, "Movlark \u2014 Ready", "Movlark"},
        {Phase::idle, true, "tray", StatusTint::orange, "Movlark \u2014 CLI update available", "Movlark"},
        {Phase::selecting, false, "viewfinder", StatusTint::none, "Movlark \u2014 Selecting region",
         "Movlark \u2014 Selecting region"},
        {Phase::ready, false, "viewfinder.rectangular", StatusTint::green, "Movlark \u2014 Ready to record",
         "Movlark \u2014 Ready to record"},
        {Phase::countdown, false, "timer", StatusTint::orange, "Movlark \u2014 Starting soon",
         "Movlark \u2014 Starting soon"},
        {Phase::recording, true, "record.circle.fill", StatusTint::red, "Movlark \u2014 Recording",
         "Movlark \u2014 Recording"},
        {Phase::paused, false, "pause.circle.fill", StatusTint::orange, "Movlark \u2014 Paused",
         "Movlark \u2014 Paused"},
        {Phase::encoding, false, "gearshape.2", StatusTint::none, "Movlark \u2014 Encoding GIF",
         "Movlark \u2014 Encoding GIF"},
    };
    for (const Row& row : rows) {
        // Idle occurs twice in the table, so the phase name alone would not tell which row failed.
        SCOPED_TRACE(std::string(rawValue(row.phase)) + (row.update ? " with update" : ""));
        const StatusIconAppearance appearance = StatusIconAppearance::forPhase(row.phase, row.update);
        EXPECT_EQ(appearance.image, row.image);
        EXPECT_EQ(appearance.tint, row.tint);
        EXPECT_EQ(appearance.toolTip, row.toolTip);
        EXPECT_EQ(appearance.accessibleText, row.accessible);
    }
}

TEST(StatusIconAppearance, EncodingToolTipShowsWholePercentAndSizesFollowThePreference) {
    // The percentage is cut down, not rounded: 0.426 gives 42 and 0.999 gives 99, so an unfinished
    // encoding does not read 100%. A negative value is held at 0.
    const std::pair<double, const char*> progress[] = {
        {0.426, "Movlark \u2014 Encoding GIF (42%)"}, {0.0, "Movlark \u2014 Encoding GIF (0%)"},
        {0.999, "Movlark \u2014 Encoding GIF (99%)"}, {1.0, "Movlark \u2014 Encoding GIF (100%)"},
        {-0.5, "Movlark \u2014 Encoding GIF (0%)"},
    };
    for (const auto& [value, text] : progress) {
        SCOPED_TRACE(value);
        EXPECT_EQ(StatusIconAppearance::encodingToolTip(value), text);
    }
    EXPECT_EQ(StatusIconAppearance::pointSize(IconSize::small), 14);
    EXPECT_EQ(StatusIconAppearance::pointSize(IconSize::regular), 18);
    EXPECT_EQ(StatusIconAppearance::pointSize(IconSize::large), 22);
}

// A view that keeps what the model made it show.
class RecordingView : public StatusItemModel::View {
public:
    // A new appearance replaces the tool tip and puts the angle back to 0, so a percentage or an
    // angle seen later must have been set after the last call here. Opacity is left alone: if a
    // blink stops in its hidden half, the model itself has to set it back to 1.
    void show(const StatusIconAppearance& appearance) override {
        shown.push_back(appearance);
        toolTip = appearance.toolTip;
        angle = 0;
    }
    void setImageAngle(double degrees) override { angle = degrees; }
    void setOpacity(double value) override { opacity = value; }
    void setToolTip(const std::string& text) override { toolTip = text; }

    // Holds one entry per redraw, oldest first. Tests read the last one for the current icon and
    // compare the size to prove that nothing was redrawn.
    std::vector<StatusIconAppearance> shown;
    std::string toolTip;
    double angle = 0;
    double opacity = 1;
};

// Builds a model on a hand-driven clock. A test moves time with executor.advance and then reads
// both the model's own state and what reached the view.
class StatusItem : public ::testing::Test {
protected:
    ManualExecutor executor;
    RecordingView view;
    // The model asks for this through a callback that reads the member afresh, so a test can
    // change it while a blink is running.
    bool animate = true;
    // Must stay the last member: it is built from the executor and the view, and members are
    // constructed in declared order and destroyed in reverse, so both outlive the model.
    StatusItemModel model{executor, view, [this] { return animate; }};
};

// The phase is sent twice because a repeated update must leave the running timer alone; two timers
// would toggle the icon twice per half second.
TEST_F(StatusItem, RecordingBlinksHalfASecondEachWayAndOneTimerOnly) {
    model.updateIcon(Phase::recording);
    model.updateIcon(Phase::recording);
    EXPECT_TRUE(model.isBlinking());
    EXPECT_EQ(executor.scheduledCount(), 1u) << "a second call must not start a second timer";
    EXPECT_EQ(view.shown.back().image, "record.circle.fill");

    // The first tick hides the icon and the second shows it, so a full blink takes one second. The
    // last step of 0.25 stops midway to the next tick and must change nothing.
    executor.advance(0.5);
    EXPECT_EQ(view.opacity, 0.0);
    EXPECT_FALSE(model.blinkVisible());
    executor.advance(0.5);
    EXPECT_EQ(view.opacity, 1.0);
    EXPECT_TRUE(model.blinkVisible());
    executor.advance(0.25);
    EXPECT_EQ(view.opacity, 1.0) << "no tick between the half seconds";
}

// The pause comes after one tick, when the icon is hidden. That is the harder case: stopping the
// timer alone would leave the paused icon invisible.
TEST_F(StatusItem, PausingStopsTheBlinkFullyShownAndResumingBlinksAgain) {
    model.updateIcon(Phase::recording);
    executor.advance(0.5);
    ASSERT_EQ(view.opacity, 0.0);
    model.updateIcon(Phase::paused);
    EXPECT_FALSE(model.isBlinking());
    EXPECT_EQ(view.opacity, 1.0);
    EXPECT_EQ(view.shown.back().image, "pause.circle.fill");
    executor.advance(2);
    EXPECT_EQ(view.opacity, 1.0);

    // A resumed blink begins with its shown half, whatever half the pause cut off, so the first
    // tick after 0.5 seconds hides the icon.
    model.updateIcon(Phase::recording);
    EXPECT_TRUE(model.blinkVisible());
    executor.advance(0.5);
    EXPECT_EQ(view.opacity, 0.0);
}

TEST_F(StatusItem, ReducedMotionKeepsTheIconStillAndStopsARunningBlinkOnItsNextTick) {
    // With motion reduced before the phase changes, no timer is scheduled, neither for the blink
    // nor for the gear.
    animate = false;
    model.updateIcon(Phase::recording);
    EXPECT_FALSE(model.isBlinking());
    EXPECT_EQ(executor.scheduledCount(), 0u);
    model.updateIcon(Phase::encoding);
    EXPECT_FALSE(model.isTurningGear());

    animate = true;
    model.updateIcon(Phase::recording);
    executor.advance(0.5);
    ASSERT_EQ(view.opacity, 0.0);
    // Changing the flag does not notify the model, which asks again at its next tick. The icon is
    // hidden at this point, so that tick has to end the blink and also restore the opacity to 1.
    animate = false; // switched on mid-recording
    executor.advance(0.5);
    EXPECT_FALSE(model.isBlinking());
    EXPECT_EQ(view.opacity, 1.0);
}

TEST_F(StatusItem, TheGearTurnsFourDegreesATickAndProgressOnlyShowsWhileEncoding) {
    model.updateIcon(Phase::encoding);
    ASSERT_TRUE(model.isTurningGear());
    model.encodingProgressChanged(0.426, Phase::encoding);
    // Fifteen ticks of four degrees make 60. The extra 1e-9 carries each step just past the tick's
    // due time, so rounding in 1/15 cannot leave a tick for the next step.
    for (int tick = 0; tick < 15; ++tick)
        executor.advance(1.0 / 15.0 + 1e-9);
    EXPECT_NEAR(model.encodingAngle(), 60, 1e-9);
    EXPECT_NEAR(view.angle, 60, 1e-9);
    // The percentage was set before the ticks. Had a tick gone through show, it would have
    // replaced the tool tip and reset the view's angle, so turning must use setImageAngle alone.
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Encoding GIF (42%)") << "turning the gear keeps the percentage";
    // With the 15 ticks before, these 75 make 90, and 90 times 4 is 360 degrees. The angle wraps
    // to 0 instead of growing for as long as the encoding runs.
    for (int tick = 0; tick < 75; ++tick)
        executor.advance(1.0 / 15.0 + 1e-9);
    EXPECT_NEAR(model.encodingAngle(), 0, 1e-6) << "a full turn in six seconds wraps to 0";

    model.updateIcon(Phase::idle);
    EXPECT_FALSE(model.isTurningGear());
    EXPECT_EQ(model.encodingAngle(), 0);
    // The phase passed along with the value decides whether it is shown, so progress that arrives
    // after the encoding has ended cannot overwrite the idle text.
    model.encodingProgressChanged(0.9, Phase::idle);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Ready") << "a late progress value leaves the idle text alone";
}

// While the save dialog of a stop and save is open the encoding is over: the icon says so, the
// gear stands still, and late progress does not put the encoding text back.
TEST_F(StatusItem, TheSaveStepShowsSavingNotEncoding) {
    model.updateIcon(Phase::encoding);
    model.encodingProgressChanged(1.0, Phase::encoding);
    // Saving has no phase of its own: the phase stays encoding and this flag overrides its text
    // and stops the gear. The change goes through show, so the accessible text follows as well.
    model.savingChanged(true, Phase::encoding);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Saving");
    EXPECT_EQ(view.shown.back().accessibleText, "Movlark \u2014 Saving");
    EXPECT_FALSE(model.isTurningGear());
    // Time passes and progress is reported again, the two things that would move the gear or bring
    // back the percentage if the model still treated this as encoding.
    executor.advance(5);
    model.encodingProgressChanged(1.0, Phase::encoding);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Saving") << "the dialog may stay open for minutes";

    // Going idle ends the save step by itself, so the end of saving may arrive before or after the
    // phase change. A start of saving reported in idle is ignored too.
    model.updateIcon(Phase::idle);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Ready");
    model.savingChanged(false, Phase::idle);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Ready") << "a late end of saving changes nothing when idle";
    model.savingChanged(true, Phase::idle);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Ready");

    // The next stop and save starts afresh.
    model.updateIcon(Phase::encoding);
    // Progress shows again, which proves that neither the finished save step nor the one reported
    // in idle carried over into this encoding.
    model.encodingProgressChanged(0.5, Phase::encoding);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 Encoding GIF (50%)");
}

// The encoding row names the format being written, through its progress and after a save step.
TEST_F(StatusItem, EncodingNamesTheRecordingsFormat) {
    // GIF is missing here because the tests above cover it: updateIcon without a format gives the
    // GIF texts.
    const std::pair<OutputFormat, const char*> formats[] = {{OutputFormat::webp, "WebP"},
                                                            {OutputFormat::mp4, "MP4"},
                                                            {OutputFormat::apng, "APNG"}};
    for (const auto& [format, name] : formats) {
        SCOPED_TRACE(name);
        const std::string encoding = std::string("Movlark \u2014 Encoding ") + name;
        // The format is passed once, here. The progress and saving calls below do not repeat it,
        // so the model has to remember it until the encoding is over.
        model.updateIcon(Phase::encoding, format);
        EXPECT_EQ(view.shown.back().toolTip, encoding);
        EXPECT_EQ(view.shown.back().accessibleText, encoding);
        model.encodingProgressChanged(0.426, Phase::encoding);
        EXPECT_EQ(view.toolTip, encoding + " (42%)");
        // Leaving the save step while still encoding redraws the encoding appearance. Its text
        // names the format again but carries no percentage until the next progress value adds one.
        model.savingChanged(true, Phase::encoding);
        model.savingChanged(false, Phase::encoding);
        EXPECT_EQ(view.shown.back().toolTip, encoding);
        model.encodingProgressChanged(1.0, Phase::encoding);
        EXPECT_EQ(view.toolTip, encoding + " (100%)");
        // Ends this encoding, so the next format starts from idle as a new recording would.
        model.updateIcon(Phase::idle);
    }
}

TEST_F(StatusItem, AnUpdateDuringARecordingShowsOnlyAtTheNextIdle) {
    model.updateIcon(Phase::recording);
    const std::size_t shownBefore = view.shown.size();
    // The flag is stored at once, but the icon is not redrawn outside idle. The next updateIcon to
    // idle picks it up.
    model.setCLIUpdateAvailable(true, Phase::recording);
    EXPECT_TRUE(model.hasCLIUpdate());
    EXPECT_EQ(view.shown.size(), shownBefore) << "the recording icon stays";

    model.updateIcon(Phase::idle);
    EXPECT_EQ(view.shown.back().tint, StatusTint::orange);
    EXPECT_EQ(view.toolTip, "Movlark \u2014 CLI update available");

    model.setCLIUpdateAvailable(false, Phase::idle);
    EXPECT_EQ(view.shown.back().tint, StatusTint::none) << "idle follows the flag at once";
    // Compared with the count after the repeated call, because a redraw with the same appearance
    // would be invisible in the tint and the text.
    const std::size_t shownAfter = view.shown.size();
    model.setCLIUpdateAvailable(false, Phase::idle);
    EXPECT_EQ(view.shown.size(), shownAfter) << "an unchanged flag redraws nothing";
}

TEST(StatusMenu, ItemsInOrderWithTheirKeysAndShortcuts) {
    const std::vector<StatusMenuModel::Item> menu = StatusMenuModel::buildMenu();
    std::vector<std::string> layout;
    for (const auto& item : menu)
        layout.push_back(item.separator ? "-" : item.title + "|" + item.shortcut);
    // A separator is written as a dash, and an item without a shortcut ends in a bare bar, as in
    // "Help|". One comparison thus covers order, titles and shortcuts.
    EXPECT_EQ(layout, (std::vector<std::string>{"Record Region|R", "Record Window|W", "Record Full Screen|F",
                                                "-", "Open GIF...|Ctrl+O", "Recent GIFs|", "-", "Help|", "-",
                                                "Show Dashboard|", "Settings...|Ctrl+,", "-",
                                                "Quit Movlark|Ctrl+Q"}));
    // The indices count separators too: 9 is Show Dashboard, 7 is Help and 5 is Recent GIFs.
    // Adding or moving an item above them shifts all three.
    EXPECT_EQ(menu[9].key, "menu.openHome");

    const auto& help = menu[7].submenu;
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].title, "Export Diagnostics...");
    EXPECT_TRUE(help[0].visible);
    EXPECT_EQ(help[1].title, "Report Last Crash");
    // The item is in the submenu from the start and merely not visible, so its position is fixed
    // whether or not a crash is found.
    EXPECT_FALSE(help[1].visible) << "hidden until a recent crash is found";

    const auto& recent = menu[5].submenu;
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].title, "No Recent GIFs");
    // An empty library still gives the submenu one entry, a disabled line that explains why there
    // is nothing to choose.
    EXPECT_FALSE(recent[0].enabled);
}

// The recording commands say what they do in each phase: after idle all three do the same thing,
// so one item says it and the other two are hidden; the keys follow the titles.
TEST(StatusMenu, RecordingCommandsSayWhatTheyDoInEachPhase) {
    using Phase = RecordingPhase;
    const struct {
        Phase phase;
        std::vector<std::string> shown; // key|title|shortcut of each visible item
    } rows[] = {
        {Phase::idle,
         {"statusBar.menu.recordRegion|Record Region|R", "statusBar.menu.recordWindow|Record Window|W",
          "statusBar.menu.recordFullScreen|Record Full Screen|F"}},
        {Phase::selecting, {"statusBar.menu.cancelSelection|Cancel Selection|R"}},
        {Phase::ready, {"statusBar.menu.cancelSelection|Cancel Selection|R"}},
        {Phase::countdown, {"statusBar.menu.cancelRecording|Cancel Recording|R"}},
        {Phase::recording, {"statusBar.menu.stopAndCopy|Stop Recording and Copy|R"}},
        {Phase::paused, {"statusBar.menu.stopAndCopy|Stop Recording and Copy|R"}},
        {Phase::encoding, {"statusBar.menu.discardRecording|Discard Recording...|R"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.phase)));
        // Three items come back in every phase, and after idle two of them are hidden rather than
        // left out. The menu therefore keeps its length while a recording runs.
        const std::vector<StatusMenuModel::Item> items = StatusMenuModel::recordingItems(row.phase);
        ASSERT_EQ(items.size(), 3u);
        std::vector<std::string> shown;
        for (const auto& item : items)
            if (item.visible) shown.push_back(item.key + "|" + item.title + "|" + item.shortcut);
        EXPECT_EQ(shown, row.shown);
        // The command stays recordRegion even where the title reads Cancel Selection or Stop
        // Recording and Copy. Title and key change with the phase, the command does not.
        EXPECT_EQ(items[0].command, StatusMenuModel::Command::recordRegion) << "the trigger decides what happens";
    }
}

// Makes a library entry whose time is a number of minutes after the clock's epoch, so small
// numbers are enough to order entries and to recognise them in titles.
GIFHistoryEntry entry(const std::string& id, const std::string& name, int minutes) {
    GIFHistoryEntry e;
    e.id = id;
    e.filename = name;
    e.createdAt = std::chrono::system_clock::time_point(std::chrono::minutes(minutes));
    return e;
}

TEST(StatusMenu, RecentSubmenuTable) {
    const auto stamp = [](std::chrono::system_clock::time_point t) {
        return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(t.time_since_epoch()).count());
    };
    struct Row {
        const char* name;
        std::size_t count;
        std::vector<std::string> titles;
    };
    // The entries are listed newest first, with times from 100 down to 94. Five are kept, so r5 at
    // 95 and r6 at 94 drop out.
    std::vector<GIFHistoryEntry> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(entry("ID" + std::to_string(i), "r" + std::to_string(i) + ".gif", 100 - i));
    const std::pair<Row, std::vector<GIFHistoryEntry>> rows[] = {
        {{"empty", 0, {"No Recent GIFs"}}, {}},
        {{"one", 1, {"a.webp \u2014 7"}}, {entry("A", "a.webp", 7)}},
        {{"seven keep the five newest",
          5,
          {"r0.gif \u2014 100", "r1.gif \u2014 99", "r2.gif \u2014 98", "r3.gif \u2014 97",
           "r4.gif \u2014 96"}},
         seven},
    };
    for (const auto& [row, entries] : rows) {
        SCOPED_TRACE(row.name);
        const auto items = StatusMenuModel::buildRecentGIFsSubmenu(entries, stamp);
        std::vector<std::string> titles;
        for (const auto& item : items)
            titles.push_back(item.title);
        EXPECT_EQ(titles, row.titles);
        // The empty row yields just the placeholder, which has no commands to look at.
        if (row.count == 0) continue;
        const auto& commands = items[0].submenu;
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0].title, "Copy to Clipboard");
        EXPECT_EQ(commands[0].command, StatusMenuModel::Command::copyRecent);
        EXPECT_EQ(commands[1].title, "Share...");
        EXPECT_EQ(commands[2].title, "Show in File Manager");
        // Every command carries the id of its entry, which is how a chosen command finds the right
        // file later.
        for (const auto& command : commands)
            EXPECT_EQ(command.entryID, entries[0].id);
    }
}

TEST(StatusMenu, RecentDatesAreMediumDateAndShortTime) {
    test::ScopedEnvironment environment;
    // The expected texts are times in UTC, so the zone is fixed instead of taken from the machine.
    // The tzset call makes the C library pick up the changed variable.
    environment.set("TZ", "UTC");
    ::tzset();
    using namespace std::chrono;
    const auto at = [](int hour, int minute) {
        return sys_days(year(2026) / December / 3) + hours(hour) + minutes(minute);
    };
    // 14:05 checks the afternoon, an hour without a leading zero and a minute with one. 0:30 and
    // 12:00 are the hours that leave 0 when divided by 12 and must read 12, the first as AM and
    // the second as PM.
    EXPECT_EQ(StatusMenuModel::formatRecentDate(at(14, 5)), "Dec 3, 2026 at 2:05 PM");
    EXPECT_EQ(StatusMenuModel::formatRecentDate(at(0, 30)), "Dec 3, 2026 at 12:30 AM");
    EXPECT_EQ(StatusMenuModel::formatRecentDate(at(12, 0)), "Dec 3, 2026 at 12:00 PM");
}

TEST(RecentGIFCommands, CopyUsesEachFilesOwnFormatAndSkipsWhatCannotBeRead) {
    const fs::path folder = test::makeTempDir("user");
    struct Row {
        const char* name;
        OutputFormat format;
    };
    // The format follows from the extension: upper case counts as well, and a png in the library
    // is treated as APNG.
    const Row rows[] = {{"a.gif", OutputFormat::gif},
                        {"b.WEBP", OutputFormat::webp},
                        {"c.png", OutputFormat::apng},
                        {"d.mp4", OutputFormat::mp4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = folder / row.name;
        // A real file of the format: the library takes only what a reader opens.
        const std::vector<ProcessedFrame> frames{{test::solidBGRA(16, 16, {0, 0, 255, 255}), 0.1, {}}};
        // MP4 has its own encoder; the other three formats are written by GIFEditor.
        if (row.format == OutputFormat::mp4)
            ASSERT_TRUE(VideoEncoder::encode(frames, 10, {}, file));
        else
            ASSERT_TRUE(GIFEditor::write(FrameList(frames), row.format, 0, file));
        // The entry just created becomes the first one loaded, which is how the next line gets its
        // id. The two failure cases below rely on the same order.
        ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
        const std::string id = GIFHistoryManager::loadEntries().front().id;
        std::vector<uint8_t> copied;
        std::optional<OutputFormat> format;
        // The callback takes the place of the clipboard. It keeps the bytes and the format, so the
        // test can show that the file's content is handed over unchanged and not encoded again.
        ASSERT_TRUE(RecentGIFCommands::copy(
            id, [&](const std::vector<uint8_t>& bytes, OutputFormat f, const fs::path&) {
                copied = bytes;
                format = f;
            }));
        EXPECT_EQ(format, row.format);
        EXPECT_EQ(copied, test::readFileBytes(file));
    }

    // A file gone since: nothing is copied and the entry leaves the library.
    const std::string goneID = GIFHistoryManager::loadEntries().front().id;
    // The last row was d.mp4, so goneID, the newest entry, belongs to it. The file is removed
    // while its entry is still in the library.
    fs::remove(folder / "d.mp4");
    bool called = false;
    EXPECT_FALSE(RecentGIFCommands::copy(goneID, [&](auto&&...) { called = true; }));
    EXPECT_FALSE(called);
    // Four entries were created and one has left, so c.png is now the newest and the one the next
    // case picks.
    EXPECT_EQ(GIFHistoryManager::loadEntries().size(), 3u);

    // A file that exists but cannot be read: one log line, nothing copied.
    const std::string folderID = GIFHistoryManager::loadEntries().front().id;
    // A directory takes the file's name, so the path still exists and the copy gets past the check
    // for a missing file. Taking away read permission would not do, because root can read the file
    // anyway.
    const fs::path unreadable = folder / "c.png";
    fs::remove(unreadable);
    fs::create_directory(unreadable); // opens, but reading fails
    test::LogCapture log;
    EXPECT_FALSE(RecentGIFCommands::copy(folderID, [&](auto&&...) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.contains("Movlark: recent-GIF copy could not read c.png"));
}

// ---- notices ----

class RecordingBackend : public NotificationBackend {
public:
    // An empty startError means success. The error is written in both cases, so a caller's string
    // is emptied when the start succeeds.
    bool start(std::string& error) override {
        error = startError;
        return startError.empty();
    }
    // The notice is stored before the result is decided, so a delivery that fails is recorded too.
    bool deliver(const NotificationContent& content, std::string& error) override {
        delivered.push_back(content);
        error = deliverError;
        return deliverError.empty();
    }
    std::string startError;
    std::string deliverError;
    std::vector<NotificationContent> delivered;
};

// Connects NotificationManager to a recording backend and to responders that note which action a
// click led to, such as "about" or "reveal:" followed by the path.
class Notices : public ::testing::Test {
protected:
    void SetUp() override {
        NotificationManager::setBackend(backend);
        NotificationManager::Responders responders;
        responders.openAboutSettings = [this] { actions.push_back("about"); };
        responders.reveal = [this](const fs::path& file) { actions.push_back("reveal:" + file.string()); };
        NotificationManager::setResponders(responders);
    }
    // The responders capture this fixture and the manager outlives it, so they must be replaced
    // before the fixture is destroyed.
    void TearDown() override {
        NotificationManager::setBackend(nullptr);
        NotificationManager::setResponders({});
    }
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::vector<std::string> actions;
};

TEST_F(Notices, EachNoticeHasItsTitleBodyAndButtons) {
    // The calls match the rows below by position, so a notice added here needs its row at the same
    // place.
    NotificationManager::notifyCopiedToClipboard(42, OutputFormat::gif);
    NotificationManager::notifySavedToFile("/home/u/Movies/clip.gif", 42, OutputFormat::gif);
    NotificationManager::notifyError("Disk <b>full</b>");
    NotificationManager::notifyCLIUpdateAvailable("1.4.0");
    NotificationManager::notifyCopiedToClipboard(7, OutputFormat::webp);
    NotificationManager::notifyCopiedToClipboard(8, OutputFormat::mp4);
    NotificationManager::notifySavedToFile("/home/u/Movies/clip.png", 9, OutputFormat::apng);
    NotificationManager::notifyKeptInLibrary(OutputFormat::webp);
    NotificationManager::notifyShareFailed("No email program is set up.");
    // A count of one checks the singular: "1 frame" and not "1 frames".
    NotificationManager::notifyCopiedToClipboard(1, OutputFormat::gif);
    NotificationManager::notifyPreferencesKeptAside("/home/u/.config/movlark/prefs.json.malformed-1");
    // The line break in the file name must come out as a space, so that the notice stays on one
    // line.
    NotificationManager::notifyLibraryEntryGone("two\nlines.gif");

    struct Row {
        const char* title;
        const char* body;
        const char* category;
        std::vector<std::string> actions;
    };
    const Row rows[] = {
        {"GIF Copied", "GIF with 42 frames copied to clipboard.", "", {}},
        {"GIF Saved", "Saved to clip.gif", "REVEAL_FILE", {"REVEAL_FILE_ACTION:Show in File Manager"}},
        {"Recording Error", "Disk <b>full</b>", "", {}},
        {"Movlark CLI update available",
         "Version 1.4.0 is available.",
         "CLI_UPDATE",
         {"CLI_OPEN_SETTINGS:Open Settings"}},
        {"WebP Copied", "WebP with 7 frames copied to clipboard.", "", {}},
        {"MP4 Copied", "MP4 with 8 frames copied to clipboard.", "", {}},
        {"APNG Saved", "Saved to clip.png", "REVEAL_FILE", {"REVEAL_FILE_ACTION:Show in File Manager"}},
        {"Recording Kept in Library",
         "Saving was cancelled. The WebP recording stays in the library, where you can delete it.",
         "",
         {}},
        {"Could Not Share", "No email program is set up.", "", {}},
        {"GIF Copied", "GIF with 1 frame copied to clipboard.", "", {}},
        {"Settings Could Not Be Read",
         "Movlark started with default settings and kept the unreadable file as "
         "/home/u/.config/movlark/prefs.json.malformed-1.",
         "REVEAL_FILE",
         {"REVEAL_FILE_ACTION:Show in File Manager"}},
        {"Recording Not Found", "\u201ctwo lines.gif\u201d is no longer there and was removed from the library.", "", {}},
    };
    // Stops the test on a different count, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(backend->delivered.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].title);
        const NotificationContent& content = backend->delivered[i];
        EXPECT_EQ(content.title, rows[i].title);
        EXPECT_EQ(content.body, rows[i].body) << "bodies are kept as given; the server backend escapes";
        EXPECT_EQ(content.category, rows[i].category);
        std::vector<std::string> actions;
        for (const auto& action : content.actions)
            actions.push_back(action.identifier + ":" + action.title);
        EXPECT_EQ(actions, rows[i].actions);
    }
    // The body shows just clip.gif, while the content carries the full path, which the reveal
    // action needs.
    EXPECT_EQ(backend->delivered[1].filePath, fs::path("/home/u/Movies/clip.gif"));
}

TEST_F(Notices, AClickRevealsTheSavedFileOpensSettingsForTheUpdateAndOtherwiseDoesNothing) {
    // The contents are built directly and passed to respond as if clicked, without being
    // delivered. Copied, kept and error notices have no action, so the list stays empty.
    NotificationManager::respond(NotificationManager::copiedContent(3, OutputFormat::gif));
    NotificationManager::respond(NotificationManager::keptInLibraryContent(OutputFormat::gif));
    NotificationManager::respond(NotificationManager::errorContent("x"));
    EXPECT_TRUE(actions.empty());
    NotificationManager::respond(NotificationManager::savedContent("/gone/since.gif", OutputFormat::gif));
    NotificationManager::respond(NotificationManager::cliUpdateContent("2.0"));
    EXPECT_EQ(actions, (std::vector<std::string>{"reveal:/gone/since.gif", "about"}));
}

TEST_F(Notices, SetUpAndDeliveryFailuresOnlyLog) {
    test::LogCapture log;
    NotificationManager::setup();
    EXPECT_TRUE(log.contains("Movlark: Notification authorization: granted=true, error=nil"));
    // The backend now reports a failed start. The error appears in the log, where the successful
    // set-up before it printed nil.
    backend->startError = "org.freedesktop.DBus.Error.ServiceUnknown";
    NotificationManager::setup();
    EXPECT_TRUE(log.contains("Movlark: Notification authorization: granted=false, "
                             "error=org.freedesktop.DBus.Error.ServiceUnknown"));
    // The start error is still set, so this also shows that a failed set-up does not keep later
    // notices from being handed to the backend.
    backend->deliverError = "timeout";
    NotificationManager::notifyError("boom");
    EXPECT_TRUE(log.contains("Movlark: Failed to deliver notification: timeout"));
}

TEST(ReviewPrompt, AsksWithTheThirdCompletionOncePerVersion) {
    test::LogCapture log;
    PreferencesStore preferences = PreferencesStore::standard();
    const std::string version = ReviewManager::currentAppVersion();
    // Counts log lines that begin with the request text; rfind with position 0 matches at the
    // start of a line and nowhere else. The log keeps growing, so the count is the total since the
    // test began.
    const auto requests = [&] {
        const std::vector<std::string> lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Movlark: review requested for version ", 0) == 0;
        });
    };
    ReviewManager::recordGIFCompletion();
    ReviewManager::recordGIFCompletion();
    EXPECT_EQ(requests(), 0);
    // The version is stored when the question is asked, not while completions are still being
    // counted.
    EXPECT_FALSE(preferences.contains(ReviewManager::kLastPromptVersionKey));
    ReviewManager::recordGIFCompletion();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(preferences.string(ReviewManager::kLastPromptVersionKey), version);
    ReviewManager::recordGIFCompletion();
    EXPECT_EQ(requests(), 1) << "a fourth export in the same version asks nothing";
    // The count goes on after the question instead of starting again, so it is the stored version
    // that keeps the fourth completion quiet.
    EXPECT_EQ(preferences.integer(ReviewManager::kCompletionCountKey), 4);

    // Stands for an update by making the last asked version differ from the current one. The count
    // is already past three, so the very next completion asks again.
    preferences.setString(ReviewManager::kLastPromptVersionKey, "0.0.1-older");
    ReviewManager::recordGIFCompletion();
    EXPECT_EQ(requests(), 2) << "the first export after an update asks again";
}

} // namespace
} // namespace movlark
