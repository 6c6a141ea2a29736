/*
 * Drives the models behind two settings tabs as a user would, then checks the stored JSON, the
 * values the model shows and the notifications posted. storeJson sets the file before a model is
 * built, because a model takes its values when it opens; a write through store() afterwards plays
 * a change made elsewhere. GeneralTab joins a GeneralTabModel to fakes for the login item and the
 * hot-key backend, whose call counts the cases inspect. The store and the default
 * NotificationCenter are shared by the cases, so starting values and counters are set up anew
 * where they matter.
 */
#include "Shell/NotificationCenter.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/AppearanceTabModel.hpp"
#include "Settings/GeneralTabModel.hpp"
#include "Settings/SettingsNotification.hpp"
#include "TestDoubles/FakeHotkeyBackend.hpp"
#include "TestDoubles/FakeLoginItemService.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using nlohmann::json;

PreferencesStore store() {
    return PreferencesStore::standard();
}

// The suite as JSON ({} when nothing was written).
json suite() {
    std::ifstream in(store().path());
    if (!in) return json::object();
    // Malformed text makes parse throw, so a broken file fails the test instead of passing as
    // empty.
    return json::parse(in);
}

void storeJson(const json& values) {
    // Clearing comes before the write; the other way round it would remove the values just stored.
    store().clear();
    const std::filesystem::path path = store().path();
    std::ofstream(path) << values.dump();
}

// Counts the posts of the notifications it watches (synchronously).
class Posts {
public:
    // The callbacks count through this, so the object must not be copied or moved while it
    // observes.
    Posts() {
        for (std::string_view name :
             {SettingsNotification::hotkeyChanged, SettingsNotification::settingsChanged,
              SettingsNotification::crashReportingChanged, SettingsNotification::analyticsChanged}) {
            observations_.push_back(NotificationCenter::defaultCenter().addObserver(
                std::string(name), nullptr, [this, n = std::string(name)] { ++counts[n]; }));
        }
    }
    // Declared before observations_ and so destroyed after it, since the callbacks write here. A
    // name without posts reads as 0 through operator[].
    std::map<std::string, int> counts;

private:
    std::vector<NotificationCenter::Observation> observations_;
};

// The fakes are declared before the model that is built on them, so they exist when open() runs
// and are destroyed after the model.
struct GeneralTab {
    FakeLoginItemService loginHelper;
    FakeHotkeyBackend hotkeys;
    // Held by pointer so that open() can replace the model while both fakes keep their state and
    // call counts.
    std::unique_ptr<GeneralTabModel> model;
    int changes = 0;

    GeneralTab() { open(); }
    void open() {
        model = std::make_unique<GeneralTabModel>(loginHelper, hotkeys, NotificationCenter::defaultCenter());
        // Attached after construction, so nothing the model does while it is being built is
        // counted. A second open() does not reset the count.
        model->onChanged = [this] { ++changes; };
    }
};

// `base` with the keys of `patch` replaced (null removes a key).
json patched(json base, const json& patch) {
    // A JSON merge patch treats null as removal, which is how the rows express an absent key. The
    // base is a copy, so kBalanced itself stays as it is.
    base.merge_patch(patch);
    return base;
}

// Serves both as a starting state and as the expected result of picking balanced, so it must match
// the bundle that preset writes.
const json kBalanced = {{"frameRate", 24},     {"frameDiffing", true},  {"maxFileSizeKB", 3072},
                        {"webpQuality", 75.0}, {"webpLossless", false}, {"qualityPreset", "balanced"}};

// A user's change of a preset-governed row compares with what is stored, not with what the row
// showed: equal writes nothing and keeps the preset; different stores and turns the preset custom.
// Plain rows only store.
TEST(GeneralTabModel, RecordingRowsStoreAndGuardThePreset) {
    struct Row {
        const char* name;
        json storedAtOpen;
        // Runs while the tab still shows what it read at opening, which sets the stored and the
        // shown value apart.
        std::function<void()> changeElsewhere; // after the tab opened
        std::function<void(GeneralTabModel&)> change;
        json expected; // the whole suite afterwards
        QualityPreset selected;
    };
    // An absent key is compared as its fallback. With frameRate removed the tab still shows 24,
    // but choosing 30 equals the fallback 30, so the key stays absent and the preset stays
    // balanced. Diffing off, limit 0 and quality 75 work the same way. With 2048 stored, choosing
    // 0 is a difference: 0 is written as a value, the key is not removed, and the preset turns
    // custom.
    const Row rows[] = {
        {"frame rate already stored elsewhere", kBalanced, [] { store().setInteger("frameRate", 30); },
         [](GeneralTabModel& m) { m.setFrameRate(FrameRate::thirty); },
         patched(kBalanced, {{"frameRate", 30}}), QualityPreset::balanced},
        {"frame rate 30 against an absent key", kBalanced, [] { store().remove("frameRate"); },
         [](GeneralTabModel& m) { m.setFrameRate(FrameRate::thirty); },
         patched(kBalanced, {{"frameRate", nullptr}}), QualityPreset::balanced},
        {"frame rate changed", kBalanced, [] {}, [](GeneralTabModel& m) { m.setFrameRate(FrameRate::sixty); },
         patched(kBalanced, {{"frameRate", 60}, {"qualityPreset", "custom"}}), QualityPreset::custom},
        {"frame diffing off against an absent key", kBalanced, [] { store().remove("frameDiffing"); },
         [](GeneralTabModel& m) { m.setFrameDiffingEnabled(false); },
         patched(kBalanced, {{"frameDiffing", nullptr}}), QualityPreset::balanced},
        {"No Limit while 2048 is stored", patched(kBalanced, {{"maxFileSizeKB", 2048}}), [] {},
         [](GeneralTabModel& m) { m.setMaxFileSizeKB(0); },
         patched(kBalanced, {{"maxFileSizeKB", 0}, {"qualityPreset", "custom"}}), QualityPreset::custom},
        {"No Limit against an absent key", kBalanced, [] { store().remove("maxFileSizeKB"); },
         [](GeneralTabModel& m) { m.setMaxFileSizeKB(0); }, patched(kBalanced, {{"maxFileSizeKB", nullptr}}),
         QualityPreset::balanced},
        {"quality 75 to 80", kBalanced, [] {}, [](GeneralTabModel& m) { m.setWebpQuality(80); },
         patched(kBalanced, {{"webpQuality", 80.0}, {"qualityPreset", "custom"}}), QualityPreset::custom},
        {"quality 75 against an absent key", patched(kBalanced, {{"webpQuality", 80.0}}),
         [] { store().remove("webpQuality"); }, [](GeneralTabModel& m) { m.setWebpQuality(75); },
         patched(kBalanced, {{"webpQuality", nullptr}}), QualityPreset::balanced},
        {"lossless on", kBalanced, [] {}, [](GeneralTabModel& m) { m.setWebpLossless(true); },
         patched(kBalanced, {{"webpLossless", true}, {"qualityPreset", "custom"}}), QualityPreset::custom},
        {"plain rows never touch the preset", kBalanced, [] {},
         [](GeneralTabModel& m) {
             // None of these belongs to a preset bundle, so the six entries of kBalanced must come
             // out unchanged beside the nine new ones.
             m.setShowCursor(false);
             m.setLoopCount(LoopCount::three);
             m.setDeduplicateFramesEnabled(true);
             m.setShowPreviewAfterCapture(true);
             m.setMaxRecordingDuration(MaxRecordingDuration::twoMinutes);
             m.setInactivityTimeout(InactivityTimeout::disabled);
             m.setCountdownDelay(CountdownDelay::five);
             m.setAutoStartAfterRegionSelection(true);
             m.setOutputFormat(OutputFormat::webp);
         },
         patched(kBalanced, {{"showCursor", false},
                             {"loopCount", 3},
                             {"deduplicateFrames", true},
                             {"showPreviewAfterCapture", true},
                             {"maxRecordingDuration", 120},
                             {"inactivityTimeout", 0},
                             {"countdownDelay", 5},
                             {"autoStartAfterRegionSelection", true},
                             {"outputFormat", "webp"}}),
         QualityPreset::balanced},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        storeJson(row.storedAtOpen);
        // Opened after the file is written and before changeElsewhere. Opened later, the tab would
        // show the changed value and could not tell the two comparisons apart.
        GeneralTab tab;
        row.changeElsewhere();
        row.change(*tab.model);
        // The whole suite is compared, so a stray write under another key fails too.
        EXPECT_EQ(suite(), row.expected);
        EXPECT_EQ(tab.model->selectedPreset(), row.selected);
    }
}

TEST(GeneralTabModel, PresetsStoreTheirValuesThenShowThem) {
    struct Row {
        const char* name;
        json storedAtOpen;
        std::function<void()> changeElsewhere;
        QualityPreset picked;
        json expected;
        FrameRate frameRate;
        bool frameDiffing;
        int64_t maxFileSizeKB;
        double webpQuality;
        bool webpLossless;
    };
    // Lossless is on here so that a preset applied over it has to write false and cannot just
    // leave the value alone.
    const json low = {{"frameRate", 12},     {"frameDiffing", true}, {"maxFileSizeKB", 1024},
                      {"webpQuality", 50.0}, {"webpLossless", true}, {"qualityPreset", "low"}};
    const json custom60 = patched(low, {{"frameRate", 60}, {"qualityPreset", "custom"}});
    // In the last row the stored name already equals the choice, so the bundle is not applied: the
    // name high ends up over the values of low, and the tab must still show the new name. In the
    // custom row the tab picks up the 60 stored elsewhere.
    const Row rows[] = {
        {"balanced over low", low, [] {}, QualityPreset::balanced, kBalanced, FrameRate::twentyFour, true,
         3072, 75.0, false},
        {"high", low, [] {}, QualityPreset::high,
         patched(kBalanced, {{"frameRate", 30},
                             {"frameDiffing", false},
                             {"maxFileSizeKB", 5120},
                             {"webpQuality", 90.0},
                             {"qualityPreset", "high"}}),
         FrameRate::thirty, false, 5120, 90.0, false},
        // Custom stores only its name and shows the stored values, changed elsewhere or not.
        {"custom", low, [] { store().setInteger("frameRate", 60); }, QualityPreset::custom, custom60,
         FrameRate::sixty, true, 1024, 50.0, true},
        // The comparison is with the stored preset: equal applies nothing.
        {"the preset stored elsewhere meanwhile", low, [] { store().setString("qualityPreset", "high"); },
         QualityPreset::high, patched(low, {{"qualityPreset", "high"}}), FrameRate::twelve, true, 1024, 50.0,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        storeJson(row.storedAtOpen);
        GeneralTab tab;
        EXPECT_EQ(tab.model->selectedPreset(), QualityPreset::low);
        row.changeElsewhere();
        tab.model->setSelectedPreset(row.picked);
        EXPECT_EQ(suite(), row.expected);
        const GeneralTabModel& m = *tab.model;
        EXPECT_EQ(m.selectedPreset(), row.picked);
        EXPECT_EQ(m.frameRate(), row.frameRate);
        EXPECT_EQ(m.frameDiffingEnabled(), row.frameDiffing);
        EXPECT_EQ(m.maxFileSizeKB(), row.maxFileSizeKB);
        EXPECT_EQ(m.webpQuality(), row.webpQuality);
        EXPECT_EQ(m.webpLossless(), row.webpLossless);
        // Holds even for the row that stores nothing, since the shown preset changes there. The
        // exact number of calls is left open.
        EXPECT_GT(tab.changes, 0);
    }
}

TEST(GeneralTabModel, ReadsFallbacksWhenItOpens) {
    storeJson(
        {{"frameRate", 25}, {"outputFormat", "tiff"}, {"qualityPreset", "ultra"}, {"maxFileSizeKB", 0}});
    GeneralTab tab;
    const GeneralTabModel& m = *tab.model;
    EXPECT_EQ(m.frameRate(), FrameRate::thirty);
    EXPECT_EQ(m.outputFormat(), OutputFormat::gif);
    EXPECT_EQ(m.selectedPreset(), QualityPreset::custom);
    EXPECT_EQ(GeneralTabModel::presetSubtitle(m.selectedPreset()), "Fine-tune every setting yourself");
    // The tab shows "no limit" as 0, whereas SettingsManager gives an empty optional for the same
    // entry.
    EXPECT_EQ(m.maxFileSizeKB(), 0);
    EXPECT_EQ(m.webpQuality(), 75.0);
    EXPECT_TRUE(m.showCursor());
    EXPECT_EQ(m.hotkeyKeyCode(), 22u);
    EXPECT_EQ(m.hotkeyModifiers(), 768u);
    EXPECT_FALSE(m.isResetVisible());
    // The tab shows 30, yet the file must keep 25: fallbacks are for display and are not written
    // back.
    EXPECT_EQ(suite()["frameRate"], 25) << "opening the tab wrote something";
}

TEST(GeneralTabModel, WebpQualityTextTruncates) {
    // Decimals are cut towards zero, not rounded: 77.9 gives 77 and -2.5 gives -2. Converting NAN,
    // infinity or 1e300 to an integer type is undefined in C++, so such values need their own
    // path, and 0 is the expected text.
    const std::pair<double, std::string> rows[] = {{75.0, "75"}, {0.0, "0"},      {77.9, "77"}, {-2.5, "-2"},
                                                   {NAN, "0"},   {INFINITY, "0"}, {1e300, "0"}};
    for (const auto& [quality, text] : rows) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(GeneralTabModel::webpQualityText(quality), text);
    }
}

// The shortcut row: probe, store, conflict line and Reset, one step after another as a user takes
// them (each row continues from the one before).
TEST(GeneralTabModel, RecordingTheShortcut) {
    storeJson(json::object());
    GeneralTab tab;
    tab.hotkeys.taken = {{15, 2304}};
    GeneralTabModel& m = *tab.model;
    Posts posts;
    struct Row {
        const char* name;
        std::function<void()> act;
        std::pair<uint32_t, uint32_t> shown;
        // Empty means that nothing is stored, not that the default is stored.
        std::optional<std::pair<int, int>> stored;
        bool conflict;
        bool resetVisible;
        int probes; // in total so far
        int hotkeyChangedPosts;
    };
    // Counts are totals, so a row moved or added shifts those after it. The refused 15 with 2304
    // costs one probe and leaves 22 with 768 shown and unstored. The free 15 with 6144 costs the
    // second probe, is stored and posts once. A failure reported by the shell raises only the
    // conflict; the shortcut stays stored. Reset writes the default explicitly, so the keys remain
    // in the file although Reset is no longer offered.
    const Row rows[] = {
        {"taken",
         [&] {
             m.startRecordingHotkey();
             m.recordHotkey(15, 2304);
         },
         {22, 768},
         std::nullopt,
         true,
         false,
         1,
         0},
        {"starting again clears the conflict",
         [&] { m.startRecordingHotkey(); },
         {22, 768},
         std::nullopt,
         false,
         false,
         1,
         0},
        {"free", [&] { m.recordHotkey(15, 6144); }, {15, 6144}, std::pair{15, 6144}, false, true, 2, 1},
        {"the shell fails to register it",
         [&] { NotificationCenter::defaultCenter().post(SettingsNotification::hotkeyRegistrationFailed); },
         {15, 6144},
         std::pair{15, 6144},
         true,
         true,
         2,
         1},
        {"the same again: no probe, stored and posted",
         [&] {
             // Clears the conflict from the row before and sends the shortcut out again: posts
             // rise to 2 while probes stay at 2.
             m.startRecordingHotkey();
             m.recordHotkey(15, 6144);
         },
         {15, 6144},
         std::pair{15, 6144},
         false,
         true,
         2,
         2},
        {"cancel",
         [&] {
             m.startRecordingHotkey();
             m.cancelRecordingHotkey();
         },
         {15, 6144},
         std::pair{15, 6144},
         false,
         true,
         2,
         2},
        {"reset: no probe",
         [&] {
             // Marks the default as taken, so a reset that probed first would meet a refusal and
             // raise the probe count.
             tab.hotkeys.taken.insert({22, 768});
             m.resetHotkey();
         },
         {22, 768},
         std::pair{22, 768},
         false,
         false,
         2,
         3},
        {"the shell fails to register the default",
         [&] { NotificationCenter::defaultCenter().post(SettingsNotification::hotkeyRegistrationFailed); },
         {22, 768},
         std::pair{22, 768},
         true,
         false,
         2,
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        // Only a start leaves the field waiting.
        EXPECT_EQ(m.isRecordingHotkey(), std::string(row.name).rfind("starting", 0) == 0);
        EXPECT_EQ(std::pair(m.hotkeyKeyCode(), m.hotkeyModifiers()), row.shown);
        const json stored = suite();
        if (row.stored) {
            EXPECT_EQ(stored["hotkeyKeyCode"], row.stored->first);
            EXPECT_EQ(stored["hotkeyModifiers"], row.stored->second);
        } else {
            EXPECT_FALSE(stored.contains("hotkeyKeyCode"));
        }
        EXPECT_EQ(m.hotkeyConflict(), row.conflict);
        EXPECT_EQ(m.isResetVisible(), row.resetVisible);
        EXPECT_EQ(tab.hotkeys.registrations(HotkeyBackend::Purpose::probe), row.probes);
        EXPECT_EQ(posts.counts[std::string(SettingsNotification::hotkeyChanged)], row.hotkeyChangedPosts);
        // A probe only asks whether the combination is free; one that stayed registered would go
        // on holding it.
        EXPECT_TRUE(tab.hotkeys.held().empty()) << "a probe was kept";
    }
}

// A login item that the desktop registers but that waits for the user's approval.
class ApprovalLoginItem : public FakeLoginItemService {
public:
    void registerItem() override {
        // The base runs first to count the call; the status set after it has to be the last one
        // written.
        FakeLoginItemService::registerItem();
        currentStatus = LoginItemStatus::requiresApproval;
    }
};

// The switch follows the status the service reports, not the request: of the statuses used here
// only enabled shows as on.
TEST(GeneralTabModel, LaunchAtLoginShowsTheStatusTheServiceReports) {
    {
        SCOPED_TRACE("approval required");
        storeJson(json::object());
        // Built by hand because GeneralTab owns the plain fake. Item and backend come before the
        // model so that they outlive it.
        ApprovalLoginItem item;
        FakeHotkeyBackend hotkeys;
        GeneralTabModel m(item, hotkeys, NotificationCenter::defaultCenter());
        EXPECT_FALSE(m.launchAtLogin());
        m.setLaunchAtLogin(true);
        EXPECT_FALSE(m.launchAtLogin());
        // One request; showing the status asks nothing the other way.
        EXPECT_EQ(item.registerCalls, 1);
        EXPECT_EQ(item.unregisterCalls, 0);
        EXPECT_EQ(item.currentStatus, LoginItemStatus::requiresApproval);
    }
    {
        SCOPED_TRACE("enabled at open, unregistering fails");
        GeneralTab tab;
        tab.loginHelper.currentStatus = LoginItemStatus::enabled;
        // The constructor has already opened a tab under the earlier status, so a second model is
        // opened to start from enabled.
        tab.open();
        EXPECT_TRUE(tab.model->launchAtLogin());
        EXPECT_EQ(tab.loginHelper.registerCalls, 0) << "opening the tab registered";
        // With the failure set the service stays enabled, so the switch has to return to on; the
        // attempt still counts as one call.
        tab.loginHelper.unregisterFailure = "read-only folder";
        tab.model->setLaunchAtLogin(false);
        EXPECT_TRUE(tab.model->launchAtLogin());
        EXPECT_EQ(tab.loginHelper.unregisterCalls, 1);
        EXPECT_EQ(tab.loginHelper.registerCalls, 0);
        tab.loginHelper.unregisterFailure.reset();
        tab.model->setLaunchAtLogin(false);
        EXPECT_FALSE(tab.model->launchAtLogin());
        EXPECT_EQ(tab.loginHelper.currentStatus, LoginItemStatus::notRegistered);
    }
}

TEST(GeneralTabModel, SaveFolderAndPrivacy) {
    storeJson(json::object());
    GeneralTab tab;
    Posts posts;
    GeneralTabModel& m = *tab.model;
    const std::filesystem::path folder = makeTempDir("a folder with a long name");
    m.chooseSaveFolder(folder);
    EXPECT_EQ(m.defaultSaveLocation(), folder);
    EXPECT_EQ(suite()["defaultSaveLocation"], folder.string());
    m.clearSaveFolder();
    EXPECT_EQ(m.defaultSaveLocation(), std::nullopt);
    EXPECT_FALSE(suite().contains("defaultSaveLocation"));

    m.setCrashReportingEnabled(true);
    m.setAnalyticsEnabled(true);
    // Repeats the stored value and posts nothing, so three calls make two posts: one for on, one
    // for off.
    m.setAnalyticsEnabled(true);
    m.setAnalyticsEnabled(false);
    EXPECT_EQ(suite()["crashReportingEnabled"], true);
    EXPECT_EQ(suite()["analyticsEnabled"], false);
    EXPECT_EQ(posts.counts[std::string(SettingsNotification::crashReportingChanged)], 1);
    EXPECT_EQ(posts.counts[std::string(SettingsNotification::analyticsChanged)], 2);
}

TEST(AppearanceTabModel, StoresOnlyRealChanges) {
    // teal is not a listed colour, so the tab shows automatic. Choosing automatic then changes
    // nothing, and teal has to stay in the file.
    storeJson({{"iconColor", "teal"}, {"iconSize", "large"}});
    Posts posts;
    AppearanceTabModel m;
    EXPECT_EQ(m.iconColor(), IconColor::automatic);
    EXPECT_EQ(m.iconSize(), IconSize::large);
    EXPECT_EQ(m.reduceMotion(), ReduceMotionPreference::system);
    // SettingsManager::setIconSize posts even for an equal value, so the model has to stop the
    // call itself.
    m.setIconSize(IconSize::large);
    m.setIconColor(IconColor::automatic);
    EXPECT_EQ(suite(), json({{"iconColor", "teal"}, {"iconSize", "large"}}))
        << "an entry already shown was stored";
    EXPECT_EQ(posts.counts[std::string(SettingsNotification::settingsChanged)], 0);

    m.setIconSize(IconSize::small);
    m.setIconColor(IconColor::orange);
    m.setReduceMotion(ReduceMotionPreference::reduced);
    EXPECT_EQ(suite(),
              json({{"iconColor", "orange"}, {"iconSize", "small"}, {"reduceMotionPreference", "reduced"}}));
    // Size and colour post one each; the motion choice is stored without this notice.
    EXPECT_EQ(posts.counts[std::string(SettingsNotification::settingsChanged)], 2);
}

} // namespace
} // namespace movlark::test
