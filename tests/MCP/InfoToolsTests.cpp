// The info tools: the settings and command lists, the permission answer, and the status
// snapshot with the application found (or not) through its desktop entry.
#include "MCP/Resources/MCPResources.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/InfoTools.hpp"
#include "Scripting/ScriptEngine.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include <fstream>
#include <sstream>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces old content. The stream closes on return, so the
// text is on disk before the caller's next step reads it.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Installs a permission probe for the test's lifetime.
struct ProbeOverride {
    std::shared_ptr<FakePermissionProbe> probe;
    // Must stay declared after the probe. Members are initialised in this order, and the
    // initialiser of this one installs the probe and keeps the one it replaced.
    std::shared_ptr<PermissionProbe> previous;
    ProbeOverride(bool screen, bool accessibility)
        : probe(std::make_shared<FakePermissionProbe>(screen, accessibility)),
          previous(PermissionProbe::setOverrideForTesting(probe)) {}
    // Puts back the probe that was active before, so neither the next row nor the next test sees
    // this one.
    ~ProbeOverride() { PermissionProbe::setOverrideForTesting(previous); }
};

TEST(InfoTools, SettingsAreTheFixedTableAsStrings) {
    SessionContext context("1");
    // The tool takes no arguments, and an unknown one is ignored rather than refused.
    const JSONValue listed = InfoTools::listSettings(JSONValue::object({{"anything", 1}}), context);
    const JSONValue::Array& rows = *listed["settings"]->arrayPointer();
    ASSERT_EQ(rows.size(), 25u);
    // The default is the text "30" although the type is int: defaults are listed as strings
    // whatever the type.
    EXPECT_EQ(rows.front(), JSONValue::object({{"name", "fps"},
                                               {"type", "int"},
                                               {"default", "30"},
                                               {"description", "Frame rate (12, 24, 30, 60)"}}));
    EXPECT_EQ(rows[13]["default"], JSONValue("auto"));
    EXPECT_EQ(rows.back()["name"], JSONValue("intro-font-size"));
    // Every setting advertised is one the engine reads.
    for (const JSONValue& row : rows) {
        SCOPED_TRACE(*row["name"]->stringValue());
        // This checks one direction only. A listed setting must be known to the engine, but a
        // setting known to the engine and not listed here would pass.
        EXPECT_TRUE(ScriptEngine::knownSettings().count(*row["name"]->stringValue()));
        EXPECT_TRUE(row["default"]->stringValue());
    }
}

// The whole table, row for row: the golden file holds the 25 documented settings in order, name
// TAB type TAB default TAB description, written by hand from the settings' documentation rather
// than from this code. Every row is an object of exactly these four texts.
TEST(InfoTools, SettingsMatchTheDocumentedTable) {
    std::ifstream golden(test::sourceDir() / "tests/fixtures/resources/list-settings.tsv");
    ASSERT_TRUE(golden) << "missing golden file";
    std::vector<std::vector<std::string>> expected;
    // Each line is split at its tabs, so a cell may contain spaces but no tab.
    for (std::string line; std::getline(golden, line);) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');)
            cells.push_back(cell);
        // A blank line gives no cells, and an empty last cell is not produced by the split, so
        // both stop the test here with the line shown.
        ASSERT_EQ(cells.size(), 4u) << line;
        expected.push_back(std::move(cells));
    }
    ASSERT_EQ(expected.size(), 25u);
    SessionContext context("1");
    const JSONValue listed = InfoTools::listSettings(JSONValue(), context);
    const JSONValue::Array& rows = *listed["settings"]->arrayPointer();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    const char* keys[] = {"name", "type", "default", "description"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i][0]);
        const JSONValue::Object* row = rows[i].objectPointer();
        ASSERT_NE(row, nullptr);
        // Four members in total, together with the four keys looked up below, leave no room for an
        // extra one.
        EXPECT_EQ(row->size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            const JSONValue* value = rows[i].find(keys[k]);
            // A missing key and a value that is not text both end up as "(no text)", so the test
            // reports a mismatch for that key instead of following a null pointer.
            const std::string* text = value ? value->stringPointer() : nullptr;
            EXPECT_EQ(text ? *text : std::string("(no text)"), expected[i][k]) << keys[k];
        }
    }
}

TEST(InfoTools, CommandsFollowTheManifest) {
    SessionContext context("1");
    // Copied out by value, since the answer it is read from is a temporary.
    const JSONValue::Array commands =
        *InfoTools::listCommands(JSONValue(), context)["commands"]->arrayValue();
    const auto& manifest = ScriptEngine::commandDescriptions();
    // Both sizes are fixed before the loop indexes the two lists together. Adding a command to the
    // engine means changing both numbers.
    ASSERT_EQ(commands.size(), 37u);
    ASSERT_EQ(manifest.size(), 37u);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared position by position, so the tool must keep the manifest's order as well as its
        // texts.
        EXPECT_EQ(commands[i],
                  JSONValue::object({{"command", manifest[i].first}, {"description", manifest[i].second}}));
    }
}

TEST(InfoTools, OnlyScreenRecordingIsRequired) {
    SessionContext context("1");
    const std::string denied = "Screen recording is not possible: no X display can be reached, or its screen cannot be read. Run "
        "inside an X11 session, or set DISPLAY (and XAUTHORITY) to an X server this user may use.";
    struct Row {
        bool screen, accessibility;
        std::string note;
    };
    // Starts with a space because it is appended to another sentence: to the one saying that
    // recording works, or to the one saying that it does not.
    const std::string noAccessibility =
        " Accessibility is missing: the accessibility bus (AT-SPI) cannot be reached. Install at-spi2-core and run "
        "inside a desktop session with a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS set). Until then, driving "
        "applications by element (target, click \"text:…\", fill) does not work.";
    // The note never says "granted" beside a missing permission: it names each one with its fix.
    const Row rows[] = {{true, false, "Screen recording is granted, so recording works." + noAccessibility},
                        {true, true, "All required permissions granted."},
                        {false, true, denied},
                        {false, false, denied + noAccessibility}};
    for (const Row& row : rows) {
        // The trace shows the two flags as digits: "10" is screen recording granted and
        // accessibility missing.
        SCOPED_TRACE(std::to_string(row.screen) + std::to_string(row.accessibility));
        // Lives for one pass of the loop, so each row's probe is removed before the next is
        // installed.
        ProbeOverride probe(row.screen, row.accessibility);
        EXPECT_EQ(InfoTools::checkPermissions(JSONValue::object({}), context),
                  JSONValue::object({{"screen_recording", row.screen},
                                     {"accessibility", row.accessibility},
                                     {"note", row.note}}));
    }
}

// A probe that answers one permission and cannot answer the other (a bus that breaks mid-call).
class HalfProbe : public PermissionProbe {
public:
    // The flag picks the side that fails. With true the screen question throws and accessibility
    // is granted; with false it is the other way round.
    explicit HalfProbe(bool screenThrows) : screenThrows_(screenThrows) {}
    bool screenRecordingGranted() override {
        if (screenThrows_) throw std::runtime_error("no display");
        return true;
    }
    bool accessibilityTrusted() override {
        if (!screenThrows_) throw std::runtime_error("no bus");
        return true;
    }

private:
    bool screenThrows_;
};

// Every reader of the permissions shows the same answers, a probe that cannot answer included:
// the permissions resource, check_permissions and movlark_status.
TEST(InfoTools, EveryReaderOfThePermissionsAgrees) {
    SessionContext context("1");
    const struct Row {
        const char* name;
        std::shared_ptr<PermissionProbe> probe;
        // The expected answers. For the two throwing probes the side that throws is expected as
        // false: a permission that cannot be checked counts as missing, and the other one keeps
        // its own answer.
        bool screen, accessibility;
    } rows[] = {
        {"both", std::make_shared<FakePermissionProbe>(true, true), true, true},
        {"no accessibility", std::make_shared<FakePermissionProbe>(true, false), true, false},
        {"no screen", std::make_shared<FakePermissionProbe>(false, true), false, true},
        {"the accessibility probe throws", std::make_shared<HalfProbe>(false), true, false},
        {"the screen probe throws", std::make_shared<HalfProbe>(true), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All three readers are asked while this one probe is installed, so any difference between
        // them comes from the readers.
        const std::shared_ptr<PermissionProbe> previous = PermissionProbe::setOverrideForTesting(row.probe);
        const JSONValue checked = InfoTools::checkPermissions(JSONValue::object({}), context);
        const JSONValue status = InfoTools::movlarkStatus(JSONValue::object({}), context);
        // The resource is delivered as JSON text, unlike the two tools, so it is parsed before the
        // comparison.
        const nlohmann::json resource = nlohmann::json::parse(MCPResources::permissionStatus());
        // The earlier probe is put back before the checks, which work only on the answers already
        // collected.
        PermissionProbe::setOverrideForTesting(previous);
        EXPECT_EQ(checked["screen_recording"], JSONValue(row.screen));
        EXPECT_EQ(checked["accessibility"], JSONValue(row.accessibility));
        EXPECT_EQ((*status["permissions"])["screen_recording"], JSONValue(row.screen));
        EXPECT_EQ((*status["permissions"])["accessibility"], JSONValue(row.accessibility));
        EXPECT_EQ(resource["screen_recording"], row.screen);
        EXPECT_EQ(resource["accessibility"], row.accessibility);
    }
}

TEST(InfoTools, StatusFindsTheApplicationThroughItsDesktopEntry) {
    ProbeOverride probe(true, false);
    SessionContext context("2.3.4-test");
    const fs::path data = test::testHome() / "data";
    test::ScopedEnvironment env;
    // Points the user's data folder into the test home, so the entry written below is the one the
    // status finds.
    env.set("XDG_DATA_HOME", data.string());
    const fs::path entry = data / "applications" / "com.movlark.Movlark.desktop";
    // Complete except for a version. Lines added to its end still belong to the [Desktop Entry]
    // group until another group header starts.
    const std::string validEntry = "[Desktop Entry]\nType=Application\nName=Movlark\nExec=movlark-app\n";

    // Nothing installed (the system-wide entry is not on a test machine).
    ASSERT_FALSE(fs::exists("/usr/share/applications/com.movlark.Movlark.desktop"));
    JSONValue status = InfoTools::movlarkStatus(JSONValue::object({}), context);
    // The version comes from the session context, not from an installed application, so it is
    // reported even when none is found.
    EXPECT_EQ(status["cli_version"], JSONValue("2.3.4-test"));
    // Without an application the object has this one key; path and version are left out rather
    // than set to null.
    EXPECT_EQ(status["app"], JSONValue::object({{"installed", false}}));
    EXPECT_EQ(status["permissions"],
              JSONValue::object({{"screen_recording", true}, {"accessibility", false}}));
    EXPECT_EQ(status["install_url"], JSONValue("https://movlark.com/install.sh"));
    EXPECT_EQ(status["support_url"], JSONValue("https://movlark.com"));
    EXPECT_EQ(
        status["summary"],
        JSONValue(
            "Movlark desktop app not detected.\n"
            "  \xE2\x80\xA2 Search your distribution's software center for \"Movlark\"\n"
            "  \xE2\x80\xA2 Direct download: https://movlark.com\n"
            "  \xE2\x80\xA2 Install or repair the CLI: curl -fsSL https://movlark.com/install.sh | sh"));
    // The six keys are the five checked above plus the summary, so a new key must be added to this
    // test.
    EXPECT_EQ(status.objectPointer()->size(), 6u);

    struct Row {
        const char* name;
        std::string text;
        bool installed;
    };
    // The version key decides: it must stand in the main group of an entry that has the type
    // Application and is not hidden. Each of the first four rows breaks one of these conditions,
    // and the last meets them all.
    const Row rows[] = {
        {"no version", validEntry, false},
        {"version in another group", validEntry + "[Desktop Action New]\nX-Movlark-Version=1.0\n", false},
        {"hidden entry", validEntry + "Hidden=true\nX-Movlark-Version=1.0\n", false},
        {"not an application", "[Desktop Entry]\nType=Link\nX-Movlark-Version=1.0\n", false},
        {"versioned", validEntry + "X-Movlark-Version=3.1.4\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row overwrites the same file, and the tool must read it again on each call; an
        // answer kept from an earlier row would make the last one fail.
        writeFile(entry, row.text);
        status = InfoTools::movlarkStatus(JSONValue::object({}), context);
        if (row.installed) {
            // The path reported is that of the desktop entry, not of the program its Exec line
            // names.
            EXPECT_EQ(
                status["app"],
                JSONValue::object({{"installed", true}, {"path", entry.string()}, {"version", "3.1.4"}}));
            EXPECT_EQ(status["summary"], JSONValue(""));
        } else {
            EXPECT_EQ(status["app"], JSONValue::object({{"installed", false}}));
        }
    }
}

} // namespace
} // namespace movlark
