/*
 * Checks how launch at login moves from the application's own login item to a helper's, and how
 * the on/off toggle acts on the helper. The migration receives both items and a set of preference
 * functions; the tests then compare the stored keys, the calls made, the resulting states and the
 * logged lines. Most cases use FakeLoginItemService, whose failure texts are set beforehand, and
 * one uses real autostart entries under a temporary configuration folder. The two stored keys
 * carry progress from one launch to the next, so repeated calls with the same MapPreferences stand
 * for successive launches.
 */
#include "Platform/LaunchAtLogin.hpp"

#include "TestDoubles/FakeLoginItemService.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Keys = std::map<std::string, bool, std::less<>>;

// The preferences the migration sees: a plain map, absent keys read as false.
struct MapPreferences {
    Keys keys;
    // The returned functions capture this, so they change keys directly and must not be used after
    // the MapPreferences is gone.
    LaunchAtLogin::Preferences access() {
        return {[this](std::string_view key) {
                    const auto it = keys.find(key);
                    // An absent key and a stored false read alike, though the tests comparing keys
                    // afterwards still tell them apart.
                    return it != keys.end() && it->second;
                },
                [this](std::string_view key, bool value) { keys[std::string(key)] = value; },
                [this](std::string_view key) {
                    // Removing a key that is absent does nothing.
                    if (const auto it = keys.find(key); it != keys.end()) keys.erase(it);
                }};
    }
};

const std::string migrated(LaunchAtLogin::migratedKey);
const std::string pending(LaunchAtLogin::pendingRegisterKey);
// The text after the last colon is the failure the test sets on the fake item, so these lines also
// prove that the cause reaches the log.
const std::string unregisterFailed =
    "Movlark: login-helper migration could not unregister the main app: denied";
const std::string registerFailed = "Movlark: login-helper migration could not register the helper: no helper";

// The rows follow the order of decisions. A migrated key ends the matter at once. A pending key
// leads straight to registering the helper. Otherwise the own item's status decides: enabled means
// unregister it and register the helper, waiting for approval means only unregister it. If
// unregistering fails, neither key is written, so the next launch starts over; if registering the
// helper fails, pending is written instead of migrated.
TEST(LaunchAtLogin, MigratesTheApplicationsOwnItemToTheHelperOnce) {
    struct Row {
        const char* name;
        Keys before;
        LoginItemStatus mainApp;
        bool mainAppUnregisterFails;
        bool helperRegisterFails;
        // The complete map expected afterwards, so a key left behind or stored as false by mistake
        // fails the comparison.
        Keys after;
        int mainAppUnregisters;
        int helperRegisters;
        std::vector<std::string> log;
    };
    using S = LoginItemStatus;
    // clang-format off
    const Row rows[] = {
        {"nothing to migrate", {}, S::notRegistered, false, false, {{migrated, true}}, 0, 0, {}},
        {"own item not found", {}, S::notFound, false, false, {{migrated, true}}, 0, 0, {}},
        {"own item enabled", {}, S::enabled, false, false, {{migrated, true}}, 1, 1, {}},
        {"own item enabled, the helper's registration fails",
         {}, S::enabled, false, true, {{pending, true}}, 1, 1, {registerFailed}},
        {"own item enabled, it cannot be unregistered",
         {}, S::enabled, true, false, {}, 1, 0, {unregisterFailed}},
        {"own item waiting for approval: unregistered, no helper",
         {}, S::requiresApproval, false, false, {{migrated, true}}, 1, 0, {}},
        {"own item waiting for approval, it cannot be unregistered",
         {}, S::requiresApproval, true, false, {}, 1, 0, {unregisterFailed}},
        {"pending: registers the helper without looking at the own item",
         {{pending, true}}, S::enabled, false, false, {{migrated, true}}, 0, 1, {}},
        {"pending, the registration fails again",
         {{pending, true}}, S::enabled, false, true, {{pending, true}}, 0, 1, {registerFailed}},
        {"done", {{migrated, true}}, S::enabled, false, false, {{migrated, true}}, 0, 0, {}},
        {"done wins over pending",
         {{migrated, true}, {pending, true}}, S::enabled, false, false, {{migrated, true}, {pending, true}}, 0, 0, {}},
        {"stored false counts as absent",
         {{migrated, false}, {pending, false}}, S::notRegistered, false, false, {{migrated, true}, {pending, false}}, 0, 0, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New fakes and preferences for each row keep call counts and keys from carrying over.
        FakeLoginItemService mainApp(row.mainApp);
        FakeLoginItemService helper;
        if (row.mainAppUnregisterFails) mainApp.unregisterFailure = "denied";
        if (row.helperRegisterFails) helper.registerFailure = "no helper";
        MapPreferences preferences{row.before};
        test::LogCapture log;

        LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences.access());

        EXPECT_EQ(preferences.keys, row.after);
        EXPECT_EQ(mainApp.unregisterCalls, row.mainAppUnregisters);
        // Migration goes one way: it must not register the own item, nor unregister the helper.
        EXPECT_EQ(mainApp.registerCalls, 0);
        EXPECT_EQ(helper.registerCalls, row.helperRegisters);
        EXPECT_EQ(helper.unregisterCalls, 0);
        EXPECT_EQ(log.lines(), row.log);
    }
}

// A helper registration that fails at one launch is retried at the next ones, and the own item
// is never looked at again once it was unregistered.
TEST(LaunchAtLogin, RetriesAFailedHelperRegistrationAtLaterLaunches) {
    FakeLoginItemService mainApp(LoginItemStatus::enabled);
    FakeLoginItemService helper;
    helper.registerFailure = "busy";
    MapPreferences preferences;
    test::LogCapture log;

    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences.access());
    // The own item is already gone although the helper failed. The pending key is now the only
    // record that launch at login was on.
    EXPECT_EQ(mainApp.currentStatus, LoginItemStatus::notRegistered);
    EXPECT_EQ(preferences.keys, (Keys{{pending, true}}));

    mainApp.currentStatus = LoginItemStatus::enabled; // would be unregistered again if looked at
    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences.access());
    EXPECT_EQ(preferences.keys, (Keys{{pending, true}}));

    // Clearing the failure lets the third launch succeed, which must swap the pending key for the
    // migrated one.
    helper.registerFailure.reset();
    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences.access());
    EXPECT_EQ(preferences.keys, (Keys{{migrated, true}}));
    EXPECT_EQ(helper.currentStatus, LoginItemStatus::enabled);
    EXPECT_EQ(mainApp.unregisterCalls, 1);
    // One attempt per launch so far: two that failed and one that worked.
    EXPECT_EQ(helper.registerCalls, 3);

    // Done: launch at login turned off later stays off.
    helper.currentStatus = LoginItemStatus::notRegistered;
    // With the migrated key stored, this launch must leave the helper alone, so the count stays at
    // 3.
    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences.access());
    EXPECT_EQ(helper.registerCalls, 3);
    // Two lines for the two failed launches; the successful one and the one after it add nothing.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>(2, "Movlark: login-helper migration could not register the "
                                          "helper: busy"));
}

// A failed change must return false, log the reason and leave the helper's status as it was.
TEST(LaunchAtLogin, TheToggleRegistersOrUnregistersOnlyTheHelperAndLogsFailures) {
    struct Row {
        const char* name;
        bool enable;
        std::optional<std::string> failure;
        LoginItemStatus status;
        std::vector<std::string> log;
    };
    using S = LoginItemStatus;
    const Row rows[] = {
        {"on", true, std::nullopt, S::enabled, {}},
        {"off", false, std::nullopt, S::notRegistered, {}},
        {"on fails",
         true,
         "no program at /x",
         S::requiresApproval,
         {"Movlark: Failed to register launch at login: no program at /x"}},
        {"off fails",
         false,
         "could not remove /y: Is a directory",
         S::requiresApproval,
         {"Movlark: Failed to unregister launch at login: could not remove /y: Is a directory"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts in a state that neither success produces, so an unchanged status can be told from
        // a changed one.
        FakeLoginItemService helper(S::requiresApproval);
        // Both operations get the same failure, and the call counts below show which of them was
        // used.
        helper.registerFailure = helper.unregisterFailure = row.failure;
        test::LogCapture log;
        // An empty failure means the call should succeed, so the expected result is true exactly
        // when no text is set.
        EXPECT_EQ(LaunchAtLogin::setLaunchAtLogin(helper, row.enable), !row.failure);
        EXPECT_EQ(helper.status(), row.status);
        EXPECT_EQ(helper.registerCalls, row.enable ? 1 : 0);
        EXPECT_EQ(helper.unregisterCalls, row.enable ? 0 : 1);
        EXPECT_EQ(log.lines(), row.log);
    }
}

// With the real autostart entries: the application's own entry gives way to the helper's.
TEST(LaunchAtLogin, AnOwnAutostartEntryBecomesTheHelpersEntry) {
    test::ScopedEnvironment environment;
    // Set before the items are created, so that the autostart entries go into the test's own
    // folder and not the user's.
    environment.set("XDG_CONFIG_HOME", (test::testHome() / "config").string());
    const fs::path bin = test::makeTempDir("bin");
    const fs::path app = bin / "movlark-app";
    // Creates the application and its helper as executable scripts, so that both items refer to
    // programs that exist.
    for (const fs::path& program : {app, LaunchAtLogin::helperBeside(app)}) {
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    auto mainApp = LaunchAtLogin::mainAppItem(app);
    auto helper = LaunchAtLogin::helperItem(LaunchAtLogin::helperBeside(app));
    // Sets up the starting point: the application's own entry is enabled and no preference key is
    // stored yet.
    mainApp.registerItem();
    MapPreferences preferences;

    LaunchAtLogin::migrateLaunchAtLoginToHelper(mainApp, helper, preferences.access());

    EXPECT_EQ(mainApp.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(helper.status(), LoginItemStatus::enabled);
    // The exact folder listing shows both halves of the move: the helper's entry is there and the
    // application's own is gone.
    EXPECT_EQ(test::fileNames(XDGLoginItemService::autostartFolder()),
              std::vector<std::string>{"com.movlark.Movlark.LoginHelper.desktop"});
    EXPECT_EQ(preferences.keys, (Keys{{migrated, true}}));
}

} // namespace
} // namespace movlark
