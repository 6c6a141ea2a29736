/*
 * Checks small services the application shares: notification delivery, the JSON-lines trace, text
 * lookup and the accessibility settings. The trace test joins several of them, since a posted
 * notification and an announcement each leave a line in the trace file, which is parsed back once
 * the writer threads have been joined. Environment variables and GIO's session bus connection
 * belong to the whole process, so variables are set through a scoped object inside the test that
 * needs them.
 */
#include "Accessibility/Announcer.hpp"
#include "Accessibility/SystemSettings.hpp"
#include "App/LaunchIntent.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Shell/Trace.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/DBusSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/RecordingAnnouncer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <gio/gio.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Parsing throws on a line that is not one complete JSON value, so records torn by concurrent
// writes fail the test here. A file that cannot be opened gives an empty list.
std::vector<nlohmann::json> traceLines(const std::filesystem::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(NotificationCenter, DeliversByNameAtOnceOrThroughAQueue) {
    NotificationCenter center;
    ManualExecutor mainQueue;
    std::vector<std::string> calls;
    auto direct = center.addObserver("com.movlark.settingsChanged", nullptr, [&] { calls.push_back("direct"); });
    auto queued = center.addObserver("com.movlark.settingsChanged", &mainQueue, [&] { calls.push_back("queued"); });
    auto other = center.addObserver("com.movlark.hotkeyChanged", nullptr, [&] { calls.push_back("other"); });

    center.post("com.movlark.settingsChanged");
    EXPECT_EQ(calls, (std::vector<std::string>{"direct"}));
    mainQueue.runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"direct", "queued"}));

    // Removing an observer also drops its delivery already queued.
    center.post("com.movlark.settingsChanged");
    // The post above has already run the direct observer, which accounts for the second "direct"
    // expected below. The queued one must be reset before runPending, or its pending call would be
    // due.
    queued.reset();
    direct.reset();
    mainQueue.runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"direct", "queued", "direct"}));

    // An observer may remove itself while it is called.
    NotificationCenter::Observation self;
    // The callback captures `self` by reference, so it sees the handle assigned here and not the
    // empty one that existed when the lambda was made.
    self = center.addObserver("com.movlark.menuOpenGIF", nullptr, [&] {
        calls.push_back("self");
        self.reset();
    });
    center.post("com.movlark.menuOpenGIF");
    center.post("com.movlark.menuOpenGIF");
    EXPECT_EQ(calls.back(), "self");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "self"), 1);
}

TEST(Trace, AppendsOneJsonLinePerRecordOnlyWhenAsked) {
    const std::filesystem::path path = makeTempDir("trace") / "trace.jsonl";
    Trace::record("launch", {{"intent", "normal"}});
    EXPECT_FALSE(std::filesystem::exists(path));

    ScopedEnvironment environment;
    environment.set("MOVLARK_TRACE_FILE", path.string());
    EXPECT_TRUE(Trace::enabled());
    // Taken before the first record, as a lower bound for its "t". Only whole seconds are
    // compared: a start at 100.9 s accepts 99 to 160.
    timespec before {};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    Trace::record("launch", {{"intent", "login"}, {"pid", 42}});
    // This post and the announcement below run before the threads start, which fixes their places
    // as lines[1] and lines[2].
    NotificationCenter().post("com.movlark.settingsChanged");
    RecordingAnnouncer announcer;
    announcer.announce("Recording started", AnnouncementPriority::medium);

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            // Long records from four threads at once would show interleaved writes as broken JSON
            // or a wrong line count; 4 × 50 gives the 200 expected below.
            for (int j = 0; j < 50; ++j) Trace::record("instance", {{"args", {std::string(300, char('a' + i))}}});
        });
    for (auto& thread : threads) thread.join();

    const auto lines = traceLines(path);
    ASSERT_EQ(lines.size(), 3u + 200u);
    EXPECT_EQ(lines[0]["event"], "launch");
    EXPECT_EQ(lines[0]["intent"], "login");
    EXPECT_EQ(lines[0]["pid"], 42);
    const double t = lines[0]["t"].get<double>();
    EXPECT_GE(t, double(before.tv_sec) - 1);
    EXPECT_LE(t, double(before.tv_sec) + 60);
    // "t" is copied from the line itself, so its value is not checked here, but a missing or extra
    // key still fails the comparison.
    EXPECT_EQ(lines[1], (nlohmann::json{{"event", "post"}, {"name", "com.movlark.settingsChanged"}, {"t", lines[1]["t"]}}));
    EXPECT_EQ(lines[2]["event"], "announce");
    EXPECT_EQ(lines[2]["text"], "Recording started");
    EXPECT_EQ(lines[2]["priority"], "medium");
    EXPECT_EQ(announcer.announcements(),
              (std::vector<RecordingAnnouncer::Announcement>{{"Recording started", AnnouncementPriority::medium}}));

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Localizer, KeysGiveEnglishAndUnknownKeysShowThemselves) {
    EXPECT_EQ(Localizer::text("settings.loopCount.three"), "3 Times");
    EXPECT_EQ(Localizer::text("notification.title.error"), "Recording Error");
    EXPECT_EQ(Localizer::text("no.such.key"), "no.such.key");
    EXPECT_EQ(Localizer::text("no.such.key", "Fallback"), "Fallback");
    EXPECT_EQ(Localizer::text("settings.loopCount.three", "ignored"), "3 Times");
}

TEST(SystemSettings, EnvironmentOverridesTheDesktop) {
    struct Row {
        std::optional<std::string> value;
        std::optional<bool> expected; // none: whatever the desktop says
    };
    // "yes" is neither "1" nor "0", so it counts as no override, like an unset variable.
    const Row rows[] = {{"1", true}, {"0", false}, {"yes", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        ScopedEnvironment environment;
        environment.set("MOVLARK_REDUCE_MOTION", row.value);
        environment.set("MOVLARK_INCREASE_CONTRAST", row.value);
        const bool motion = SystemSettings::reduceMotion();
        const bool contrast = SystemSettings::increaseContrast();
        if (row.expected) {
            EXPECT_EQ(motion, *row.expected);
            EXPECT_EQ(contrast, *row.expected);
        }
    }
}

// Reading a desktop setting connects to the session bus; the bus going away afterwards (a
// logout, a test's private bus) must not take the application with it.
TEST(SystemSettings, TheSessionBusClosingDoesNotEndTheProcess) {
    {
        DBusSession bus;
        ASSERT_TRUE(bus.started());
        ScopedEnvironment environment;
        // With an override present the desktop would not decide the value, so both variables are
        // unset.
        environment.set("MOVLARK_REDUCE_MOTION", std::nullopt);
        environment.set("MOVLARK_INCREASE_CONTRAST", std::nullopt);
        SystemSettings::increaseContrast();
        SystemSettings::reduceMotion();
        // GIO hands out one shared session connection per process, and its default is to end the
        // process when the bus closes. The reference returned here is the caller's to release.
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared) {
            EXPECT_FALSE(g_dbus_connection_get_exit_on_close(shared));
            g_object_unref(shared);
        }
    }
    // The bus has ended; GIO notices on its worker thread. Give it the time to act.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Getting this far is the result: an exit on close would have ended the whole test program
    // during the sleep.
    SUCCEED();
}

} // namespace
} // namespace movlark::test
