/*
 * Checks the typed settings getters and setters against the JSON file behind
 * PreferencesStore::standard(). Getter cases write that file whole with storeJson and then read
 * one setting, so a row states what is stored and what must come back. Setter cases go the other
 * way: they call SettingsManager, then look at the store's entries and at the posts PostCounter
 * has counted. The store and the default NotificationCenter are shared state, so a case that
 * starts without storeJson depends on what the store holds at that moment.
 */
#include "Shell/NotificationCenter.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <functional>
#include <sstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Writes the suite's file as another program (or an older version) would have left it.
void storeJson(const std::string& objectText) {
    // Asking the store for its path makes sure the getters read the very file written here. The
    // write bypasses the store's setters, so later reads must pick up text the store did not
    // write.
    const std::filesystem::path path = PreferencesStore::standard().path();
    // An ofstream does not create missing folders; without this the open would fail silently and
    // the getter would read whatever was there before.
    std::filesystem::create_directories(path.parent_path());
    // Opening truncates, so no key survives from the previous row. The text is not parsed here,
    // which lets a row store odd numbers such as 1e999. The temporary stream closes at the end of
    // the statement, before any getter runs.
    std::ofstream(path) << objectText;
}

// Copies the text unparsed. A file that cannot be opened gives an empty string, on which
// nlohmann::json::parse throws, so a test that parses it fails instead of seeing an empty object.
std::string suiteText() {
    std::ifstream in(PreferencesStore::standard().path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the posts of each name it watches, synchronously.
class PostCounter {
public:
    // The callbacks capture this, so a counter has to stay where it was built: the callbacks of a
    // copied or moved one would still count in the first object.
    explicit PostCounter(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            counts_[std::string(name)] = 0;
            observations_.push_back(NotificationCenter::defaultCenter().addObserver(
                std::string(name), nullptr, [this, n = std::string(name)] { ++counts_[n]; }));
        }
    }
    // Looking up through operator[] adds a missing name with 0, so a count of 0 proves silence
    // only for a name given to the constructor.
    int count(std::string_view name) { return counts_[std::string(name)]; }

private:
    std::map<std::string, int> counts_;
    // Declared after counts_ and therefore destroyed before it, so the map the callbacks write to
    // outlives the observations.
    std::vector<NotificationCenter::Observation> observations_;
};

// What each getter gives for what is stored under its key: absent, listed values, unlisted values
// and values of the wrong kind, including the ones where absent and "looks like the default" differ.
TEST(SettingsManager, GettersApplyTheirFallbacks) {
    struct Row {
        const char* stored; // JSON object text
        // Called after the row's text is stored. A plain value here would be read while the table
        // is being built, before the first row is written.
        std::function<std::string()> read;
        std::string expected;
    };
    // Turns numbers and flags into text so that one table can hold them: a bool becomes 1 or 0 and
    // a double gets six decimals, which is why 75 is expected as 75.000000.
    auto n = [](auto value) { return std::to_string(value); };
    // Kind and range both matter. 4294967295 is the largest uint32_t and is kept, while 4294967296
    // and -1 do not fit and give 22. A stored 0 is a real value for the key code and for
    // inactivityTimeout, whose absent value is 10. For showCursor a 0 is no boolean, so it stays
    // on. webpQuality takes the integer 80 as a real, but maxFileSizeKB refuses 3072.0. An absent
    // limit and a stored 0 both come back empty, printed as -1. Text must match exactly: High is
    // not high.
    const Row rows[] = {
        {"{}", [&] { return n(SettingsManager::hotkeyKeyCode()); }, "22"},
        {"{}", [&] { return n(SettingsManager::hotkeyModifiers()); }, "768"},
        {"{\"hotkeyKeyCode\": 0, \"hotkeyModifiers\": 0}", [&] { return n(SettingsManager::hotkeyKeyCode()); }, "0"},
        {"{\"hotkeyModifiers\": 0}", [&] { return n(SettingsManager::hotkeyModifiers()); }, "0"},
        {"{\"hotkeyKeyCode\": 4294967295}", [&] { return n(SettingsManager::hotkeyKeyCode()); }, "4294967295"},
        {"{\"hotkeyKeyCode\": 4294967296}", [&] { return n(SettingsManager::hotkeyKeyCode()); }, "22"},
        {"{\"hotkeyKeyCode\": -1}", [&] { return n(SettingsManager::hotkeyKeyCode()); }, "22"},
        {"{\"hotkeyModifiers\": 99999999999}", [&] { return n(SettingsManager::hotkeyModifiers()); }, "768"},
        {"{\"hotkeyKeyCode\": \"6\"}", [&] { return n(SettingsManager::hotkeyKeyCode()); }, "22"},

        {"{}", [&] { return n(rawValue(SettingsManager::loopCount())); }, "0"},
        {"{\"loopCount\": 1}", [&] { return n(rawValue(SettingsManager::loopCount())); }, "1"},
        {"{\"loopCount\": 3}", [&] { return n(rawValue(SettingsManager::loopCount())); }, "3"},
        {"{\"loopCount\": 2}", [&] { return n(rawValue(SettingsManager::loopCount())); }, "0"},

        {"{}", [&] { return n(rawValue(SettingsManager::maxRecordingDuration())); }, "0"},
        {"{\"maxRecordingDuration\": 300}", [&] { return n(rawValue(SettingsManager::maxRecordingDuration())); }, "300"},
        {"{\"maxRecordingDuration\": 45}", [&] { return n(rawValue(SettingsManager::maxRecordingDuration())); }, "0"},
        {"{\"maxRecordingDuration\": \"60\"}", [&] { return n(rawValue(SettingsManager::maxRecordingDuration())); }, "0"},

        {"{}", [&] { return n(rawValue(SettingsManager::inactivityTimeout())); }, "10"},
        {"{\"inactivityTimeout\": 0}", [&] { return n(rawValue(SettingsManager::inactivityTimeout())); }, "0"},
        {"{\"inactivityTimeout\": 60}", [&] { return n(rawValue(SettingsManager::inactivityTimeout())); }, "60"},
        {"{\"inactivityTimeout\": 7}", [&] { return n(rawValue(SettingsManager::inactivityTimeout())); }, "10"},
        {"{\"inactivityTimeout\": \"5\"}", [&] { return n(rawValue(SettingsManager::inactivityTimeout())); }, "10"},

        {"{}", [&] { return n(rawValue(SettingsManager::countdownDelay())); }, "0"},
        {"{\"countdownDelay\": 10}", [&] { return n(rawValue(SettingsManager::countdownDelay())); }, "10"},
        {"{\"countdownDelay\": 4}", [&] { return n(rawValue(SettingsManager::countdownDelay())); }, "0"},

        {"{}", [&] { return n(SettingsManager::showCursor()); }, "1"},
        {"{\"showCursor\": false}", [&] { return n(SettingsManager::showCursor()); }, "0"},
        {"{\"showCursor\": 0}", [&] { return n(SettingsManager::showCursor()); }, "1"},

        {"{}", [&] { return n(SettingsManager::webpQuality()); }, "75.000000"},
        {"{\"webpQuality\": 0.0}", [&] { return n(SettingsManager::webpQuality()); }, "0.000000"},
        {"{\"webpQuality\": 42.5}", [&] { return n(SettingsManager::webpQuality()); }, "42.500000"},
        {"{\"webpQuality\": 80}", [&] { return n(SettingsManager::webpQuality()); }, "80.000000"},
        {"{\"webpQuality\": 1e999}", [&] { return n(SettingsManager::webpQuality()); }, "75.000000"},
        {"{\"webpQuality\": -1e999}", [&] { return n(SettingsManager::webpQuality()); }, "75.000000"},

        {"{}", [&] { return n(SettingsManager::maxFileSizeKB().value_or(-1)); }, "-1"},
        {"{\"maxFileSizeKB\": 0}", [&] { return n(SettingsManager::maxFileSizeKB().value_or(-1)); }, "-1"},
        {"{\"maxFileSizeKB\": 777}", [&] { return n(SettingsManager::maxFileSizeKB().value_or(-1)); }, "777"},
        {"{\"maxFileSizeKB\": 3072.0}", [&] { return n(SettingsManager::maxFileSizeKB().value_or(-1)); }, "-1"},

        {"{}", [&] { return n(rawValue(SettingsManager::frameRate())); }, "30"},
        {"{\"frameRate\": 60}", [&] { return n(rawValue(SettingsManager::frameRate())); }, "60"},
        {"{\"frameRate\": 25}", [&] { return n(rawValue(SettingsManager::frameRate())); }, "30"},

        {"{}", [&] { return std::string(rawValue(SettingsManager::qualityPreset())); }, "custom"},
        {"{\"qualityPreset\": \"high\"}", [&] { return std::string(rawValue(SettingsManager::qualityPreset())); }, "high"},
        {"{\"qualityPreset\": \"High\"}", [&] { return std::string(rawValue(SettingsManager::qualityPreset())); }, "custom"},

        {"{}", [&] { return std::string(rawValue(SettingsManager::outputFormat())); }, "gif"},
        {"{\"outputFormat\": \"apng\"}", [&] { return std::string(rawValue(SettingsManager::outputFormat())); }, "apng"},
        {"{\"outputFormat\": \"png\"}", [&] { return std::string(rawValue(SettingsManager::outputFormat())); }, "gif"},

        {"{}", [&] { return std::string(rawValue(SettingsManager::iconSize())); }, "regular"},
        {"{\"iconSize\": \"large\"}", [&] { return std::string(rawValue(SettingsManager::iconSize())); }, "large"},
        {"{\"iconSize\": \"huge\"}", [&] { return std::string(rawValue(SettingsManager::iconSize())); }, "regular"},
        {"{\"iconColor\": \"purple\"}", [&] { return std::string(rawValue(SettingsManager::iconColor())); }, "purple"},
        {"{\"iconColor\": \"pink\"}", [&] { return std::string(rawValue(SettingsManager::iconColor())); }, "automatic"},

        {"{}", [&] { return std::string(rawValue(MotionPreference::preference())); }, "system"},
        {"{\"reduceMotionPreference\": \"reduced\"}", [&] { return std::string(rawValue(MotionPreference::preference())); }, "reduced"},
        {"{\"reduceMotionPreference\": \"full\"}", [&] { return std::string(rawValue(SettingsManager::reduceMotionPreference())); }, "full"},
        {"{\"reduceMotionPreference\": \"Full\"}", [&] { return std::string(rawValue(MotionPreference::preference())); }, "system"},

        {"{}", [&] { return std::string(rawValue(SettingsManager::libraryLayout())); }, "grid"},
        {"{\"libraryLayout\": \"list\"}", [&] { return std::string(rawValue(SettingsManager::libraryLayout())); }, "list"},
        {"{\"libraryLayout\": \"table\"}", [&] { return std::string(rawValue(SettingsManager::libraryLayout())); }, "grid"},

        {"{}", [&] { return n(SettingsManager::frameDiffing()) + n(SettingsManager::webpLossless()) +
                            n(SettingsManager::crashReportingEnabled()) + n(SettingsManager::analyticsEnabled()); },
         "0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        storeJson(row.stored);
        EXPECT_EQ(row.read(), row.expected);
    }
}

// The counter is not reset during the case, so an expected count includes the calls before it, and
// moving a setter changes the numbers after it.
TEST(SettingsManager, SettersStoreThenPostTheirNotifications) {
    PostCounter posts({SettingsNotification::settingsChanged, SettingsNotification::hotkeyChanged,
                       SettingsNotification::crashReportingChanged, SettingsNotification::analyticsChanged});
    // Observers of the hot-key notice read both values: both must be stored before the one post.
    std::pair<uint32_t, uint32_t> seenByObserver;
    // The getters run inside the post. If the key code were stored, the notice posted and the
    // modifiers stored last, this would see 0 beside the fallback 768. The pair is declared before
    // the observation because the callback writes to it by reference.
    auto observation = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::hotkeyChanged), nullptr,
        [&] { seenByObserver = {SettingsManager::hotkeyKeyCode(), SettingsManager::hotkeyModifiers()}; });

    // Key code 0 is a valid value and must not be taken for "none". The two modifier bits do not
    // overlap, so 4096 | 256 is 4352.
    SettingsManager::setHotkey(0, 4096 | 256);
    EXPECT_EQ(posts.count(SettingsNotification::hotkeyChanged), 1);
    EXPECT_EQ(seenByObserver, (std::pair<uint32_t, uint32_t>{0, 4352}));

    SettingsManager::setIconSize(IconSize::large);
    SettingsManager::setIconSize(IconSize::large); // unchanged, still posts
    SettingsManager::setIconColor(IconColor::red);
    // Two size calls and one colour call make three; a setter that skipped equal values would give
    // two.
    EXPECT_EQ(posts.count(SettingsNotification::settingsChanged), 3);
    EXPECT_EQ(SettingsManager::iconSize(), IconSize::large);
    EXPECT_EQ(SettingsManager::iconColor(), IconColor::red);

    SettingsManager::setCrashReportingEnabled(true);
    SettingsManager::setAnalyticsEnabled(false);
    EXPECT_EQ(posts.count(SettingsNotification::crashReportingChanged), 1);
    EXPECT_EQ(posts.count(SettingsNotification::analyticsChanged), 1);
    EXPECT_TRUE(SettingsManager::crashReportingEnabled());
    // The getter returns false for an absent key as well, so only the key's presence shows that an
    // explicit false was written.
    EXPECT_TRUE(PreferencesStore::standard().contains(PreferenceKey::analyticsEnabled));

    // These post nothing.
    SettingsManager::setReduceMotionPreference(ReduceMotionPreference::reduced);
    SettingsManager::setOutputFormat(OutputFormat::webp);
    SettingsManager::setLibraryLayout(LibraryLayout::list);
    SettingsManager::setQualityPreset(QualityPreset::low);
    EXPECT_EQ(posts.count(SettingsNotification::settingsChanged), 3);
    // Read as text from the store, not through the getters, because the spelling is the file
    // format: a changed raw value would make files already written fall back to the default.
    EXPECT_EQ(PreferencesStore::standard().string("reduceMotionPreference"), "reduced");
    EXPECT_EQ(PreferencesStore::standard().string("outputFormat"), "webp");
    EXPECT_EQ(PreferencesStore::standard().string("libraryLayout"), "list");
    EXPECT_EQ(PreferencesStore::standard().string("qualityPreset"), "low");
}

// The stored choice wins over the desktop in both directions; only system, or an entry that reads
// as system, lets the desktop decide.
TEST(SettingsManager, MotionPreferenceCombinesWithTheDesktopSetting) {
    struct Row {
        const char* stored;
        const char* desktopReducesMotion;
        bool animates;
    };
    // The last row stores the number 1 where text is expected. It reads as system, so the
    // desktop's 1 decides and nothing animates.
    const Row rows[] = {
        {"{}", "0", true},
        {"{}", "1", false},
        {"{\"reduceMotionPreference\": \"system\"}", "1", false},
        {"{\"reduceMotionPreference\": \"reduced\"}", "0", false},
        {"{\"reduceMotionPreference\": \"full\"}", "1", true},
        {"{\"reduceMotionPreference\": 1}", "1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stored) + " desktop " + row.desktopReducesMotion);
        ScopedEnvironment environment;
        environment.set("MOVLARK_REDUCE_MOTION", row.desktopReducesMotion);
        storeJson(row.stored);
        EXPECT_EQ(MotionPreference::shouldAnimate(), row.animates);
    }
}

// The getter checks the folder on disk when it is called, while the stored text is left alone by
// reads. That split lets a folder disappear and come back without being chosen again.
TEST(SettingsManager, DefaultSaveLocationIsAFolderPathKeptWhileTheFolderIsGone) {
    // Nothing is written first, so this holds only when the store has no save location as the case
    // begins.
    EXPECT_EQ(SettingsManager::defaultSaveLocation(), std::nullopt);
    const std::filesystem::path folder = makeTempDir("saves");
    SettingsManager::setDefaultSaveLocation(folder);
    EXPECT_EQ(SettingsManager::defaultSaveLocation(), folder);

    // The folder goes away (an unmounted disk): no folder, but the stored path stays for when it
    // comes back.
    std::filesystem::rename(folder, folder.string() + "-moved");
    EXPECT_EQ(SettingsManager::defaultSaveLocation(), std::nullopt);
    // Read straight from the store: a getter that removed the entry when the folder was missing
    // would pass the check above and fail here.
    EXPECT_EQ(PreferencesStore::standard().string("defaultSaveLocation"), folder.string());
    std::filesystem::rename(folder.string() + "-moved", folder);
    EXPECT_EQ(SettingsManager::defaultSaveLocation(), folder);

    // A path that is no folder is refused and the previous value kept.
    {
        // The refusal shows only as a log line and an unchanged value, so the capture is set up
        // before the call.
        LogCapture log;
        SettingsManager::setDefaultSaveLocation(folder / "missing");
        EXPECT_TRUE(log.containsSubstring("Movlark: failed to persist default save location bookmark: "));
        EXPECT_EQ(SettingsManager::defaultSaveLocation(), folder);
    }
    // Data of another kind (an old bookmark) is no folder.
    storeJson("{\"defaultSaveLocation\": {\"base64\": \"Ym9va21hcms=\"}}");
    // An object where text is expected reads like an absent entry, although the key is there.
    EXPECT_EQ(SettingsManager::defaultSaveLocation(), std::nullopt);

    // Clearing removes the key instead of storing empty text, so "cleared" and "never chosen" look
    // the same in the file.
    SettingsManager::setDefaultSaveLocation(std::nullopt);
    EXPECT_FALSE(PreferencesStore::standard().contains("defaultSaveLocation"));
}

TEST(QualityPreset, RawValuesAndDetection) {
    for (QualityPreset preset : allQualityPresets) {
        SCOPED_TRACE(std::string(rawValue(preset)));
        // A round trip: a preset whose text was missing from the lookup would read back as custom
        // after being stored.
        EXPECT_EQ(qualityPresetFromRawValue(rawValue(preset)), preset);
    }
    EXPECT_EQ(qualityPresetFromRawValue("Balanced"), std::nullopt);
    EXPECT_EQ(qualityPresetFromRawValue(""), std::nullopt);

    struct Row {
        FrameRate fps;
        bool diffing;
        std::optional<int64_t> limit;
        QualityPreset expected;
    };
    // Low is 12 with diffing and 1024, balanced is 24 with diffing and 3072, high is 30 without
    // diffing and 5120. The custom rows each differ from one of these in a single value, so all
    // three have to match. WebP quality and lossless are not inputs.
    const Row rows[] = {
        {FrameRate::twelve, true, 1024, QualityPreset::low},
        {FrameRate::twentyFour, true, 3072, QualityPreset::balanced},
        {FrameRate::thirty, false, 5120, QualityPreset::high},
        {FrameRate::thirty, true, 5120, QualityPreset::custom},
        {FrameRate::twelve, true, std::nullopt, QualityPreset::custom},
        {FrameRate::twentyFour, true, 1024, QualityPreset::custom},
        {FrameRate::sixty, false, 5120, QualityPreset::custom},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(rawValue(row.fps)) + " " + std::to_string(row.diffing) + " " +
                     std::to_string(row.limit.value_or(-1)));
        EXPECT_EQ(detectedQualityPreset(row.fps, row.diffing, row.limit), row.expected);
    }
}

TEST(QualityPreset, ApplyingWritesTheFiveValuesThenThePreset) {
    SettingsManager::applyQualityPreset(QualityPreset::low);
    // One store object is kept for the whole case, so the checks also need it to see what later
    // SettingsManager calls write.
    PreferencesStore store = PreferencesStore::standard();
    EXPECT_EQ(store.integer("frameRate"), 12);
    EXPECT_EQ(store.boolean("frameDiffing"), true);
    EXPECT_EQ(store.integer("maxFileSizeKB"), 1024);
    EXPECT_EQ(store.real("webpQuality"), 50.0);
    EXPECT_EQ(store.string("qualityPreset"), "low");
    // Turned on by hand so that the false expected after high proves a write; otherwise a false
    // left from before could pass.
    store.setBoolean("webpLossless", true);

    SettingsManager::applyQualityPreset(QualityPreset::high);
    EXPECT_EQ(store.integer("frameRate"), 30);
    EXPECT_EQ(store.boolean("frameDiffing"), false);
    EXPECT_EQ(store.integer("maxFileSizeKB"), 5120);
    EXPECT_EQ(store.real("webpQuality"), 90.0);
    EXPECT_EQ(store.boolean("webpLossless"), false);
    EXPECT_EQ(store.string("qualityPreset"), "high");

    // custom bundles nothing: only the preset changes.
    SettingsManager::applyQualityPreset(QualityPreset::custom);
    EXPECT_EQ(store.string("qualityPreset"), "custom");
    // 30 and 90 are what high left behind.
    EXPECT_EQ(store.integer("frameRate"), 30);
    EXPECT_EQ(store.real("webpQuality"), 90.0);
}

// Seeding decides by what is stored before it writes. With no sign of earlier use it writes the
// whole balanced bundle. A sign such as one recording value or the onboarding version makes it add
// only a preset name, detected from the stored values, so an upgrade keeps what the user had. A
// preset already stored as text ends it at once.
TEST(QualityPreset, SeedingTellsAFreshInstallationFromAnUpgrade) {
    struct Row {
        const char* label;
        const char* stored;
        // Every key afterwards, as JSON text.
        const char* after;
    };
    // Detection uses the getters' fallbacks. A lone rate of 24 comes with diffing off and no
    // limit, hence custom. A stored 25 reads as 30; with absent diffing read as off and a limit of
    // 5120 that makes high, while the file keeps 25. An own quality of 10.0 stays beside the name
    // low, since quality is not compared. The text ultra is left alone although no preset has that
    // name, but the number 3 counts as no preset at all, and the fresh bundle replaces it.
    const Row rows[] = {
        {"fresh", "{}",
         R"({"frameDiffing":true,"frameRate":24,"maxFileSizeKB":3072,"qualityPreset":"balanced","webpLossless":false,"webpQuality":75.0})"},
        {"only frame rate 24", R"({"frameRate":24})", R"({"frameRate":24,"qualityPreset":"custom"})"},
        {"only onboarding", R"({"lastCompletedOnboardingVersion":"1.0"})",
         R"({"lastCompletedOnboardingVersion":"1.0","qualityPreset":"custom"})"},
        {"high values", R"({"frameDiffing":false,"frameRate":30,"maxFileSizeKB":5120})",
         R"({"frameDiffing":false,"frameRate":30,"maxFileSizeKB":5120,"qualityPreset":"high"})"},
        {"high rate with diffing", R"({"frameDiffing":true,"frameRate":30,"maxFileSizeKB":5120})",
         R"({"frameDiffing":true,"frameRate":30,"maxFileSizeKB":5120,"qualityPreset":"custom"})"},
        {"low with own quality", R"({"frameDiffing":true,"frameRate":12,"maxFileSizeKB":1024,"webpQuality":10.0})",
         R"({"frameDiffing":true,"frameRate":12,"maxFileSizeKB":1024,"qualityPreset":"low","webpQuality":10.0})"},
        {"unlisted rate counts as thirty", R"({"frameRate":25,"maxFileSizeKB":5120})",
         R"({"frameRate":25,"maxFileSizeKB":5120,"qualityPreset":"high"})"},
        {"only size limit", R"({"maxFileSizeKB":0})", R"({"maxFileSizeKB":0,"qualityPreset":"custom"})"},
        {"unknown preset text stays", R"({"qualityPreset":"ultra"})", R"({"qualityPreset":"ultra"})"},
        {"preset already stored", R"({"qualityPreset":"low"})", R"({"qualityPreset":"low"})"},
        {"preset of another kind", R"({"qualityPreset":3})",
         R"({"frameDiffing":true,"frameRate":24,"maxFileSizeKB":3072,"qualityPreset":"balanced","webpLossless":false,"webpQuality":75.0})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        storeJson(row.stored);
        SettingsManager::seedQualityPresetIfNeeded();
        // Parsing and dumping again drops whitespace and sorts the keys, so the comparison ignores
        // layout. It still tells 75.0 from 75, and a key too many or too few fails.
        EXPECT_EQ(nlohmann::json::parse(suiteText()).dump(), row.after);
        // Seeding again changes nothing.
        SettingsManager::seedQualityPresetIfNeeded();
        EXPECT_EQ(nlohmann::json::parse(suiteText()).dump(), row.after);
    }
    storeJson(R"({"qualityPreset":"ultra"})");
    EXPECT_EQ(SettingsManager::qualityPreset(), QualityPreset::custom);
}

// Lookups return empty for a value outside the list; the fallback belongs to the getters. 25 is
// empty here, while SettingsManager::frameRate() turns it into 30.
TEST(PreferenceValues, RawValuesLabelsAndLookups) {
    EXPECT_EQ(frameRateFromRawValue(24), FrameRate::twentyFour);
    EXPECT_EQ(frameRateFromRawValue(25), std::nullopt);
    EXPECT_EQ(loopCountFromRawValue(2), std::nullopt);
    EXPECT_EQ(iconSizeFromRawValue("Small"), std::nullopt);
    EXPECT_EQ(iconColorFromRawValue("orange"), IconColor::orange);

    struct Row {
        // Key and label are both compared: the key ties the enum value to an entry of the text
        // table, and the label shows that the right text is found there.
        std::string key;
        std::string label;
        std::string expectedKey;
        std::string expectedLabel;
    };
    const Row rows[] = {
        {std::string(labelKey(LoopCount::three)), label(LoopCount::three), "settings.loopCount.three", "3 Times"},
        {std::string(labelKey(MaxRecordingDuration::twoMinutes)), label(MaxRecordingDuration::twoMinutes),
         "settings.recording.maxDuration.2m", "2 minutes"},
        {std::string(labelKey(InactivityTimeout::disabled)), label(InactivityTimeout::disabled),
         "settings.recording.inactivityTimeout.disabled", "Disabled"},
        {std::string(labelKey(CountdownDelay::ten)), label(CountdownDelay::ten), "settings.recording.countdownDelay.10s",
         "10 seconds"},
        {std::string(labelKey(IconSize::regular)), label(IconSize::regular), "settings.iconSize.regular", "Regular"},
        {std::string(labelKey(IconColor::automatic)), label(IconColor::automatic), "settings.iconColor.automatic",
         "Automatic"},
        {std::string(labelKey(LibraryLayout::list)), label(LibraryLayout::list), "home.layout.list", "List"},
        {std::string(labelKey(ReduceMotionPreference::system)), label(ReduceMotionPreference::system),
         "settings.reduceMotion.system", "Follow System"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expectedKey);
        EXPECT_EQ(row.key, row.expectedKey);
        EXPECT_EQ(row.label, row.expectedLabel);
    }
    // Every case of every picker has its own label in the table (none falls back to its key).
    auto labelled = [](const auto& all) {
        // One generic lambda serves lists of different enum types. EXPECT goes on after a failure,
        // so a single run reports each missing label.
        for (auto value : all) EXPECT_NE(label(value), std::string(labelKey(value)));
    };
    labelled(allLoopCounts);
    labelled(allMaxRecordingDurations);
    labelled(allInactivityTimeouts);
    labelled(allCountdownDelays);
    labelled(allIconSizes);
    labelled(allIconColors);
    labelled(allLibraryLayouts);
    labelled(allReduceMotionPreferences);
    // Automatic has no colour of its own, so callers must handle the empty result.
    EXPECT_EQ(color(IconColor::automatic), std::nullopt);
    EXPECT_TRUE(color(IconColor::blue).has_value());
}

} // namespace
} // namespace movlark::test
