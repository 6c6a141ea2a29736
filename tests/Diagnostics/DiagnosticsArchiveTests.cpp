/*
 * Checks the diagnostics archive from its parts up to the finished file: the system description,
 * the settings dump with its redaction, the choice of log files, and the replacing of an older
 * archive. Expected values come from outside the code where possible, such as uname, getconf,
 * /proc/meminfo and Python's zip reader. The tests put logs and preferences in the places the
 * archive code reads, so an export picks them up without being told. The last test runs the whole
 * path through the developer tool.
 */
#include "Diagnostics/DiagnosticsArchive.hpp"

#include "Diagnostics/LogFolder.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Replaces any earlier content, and the file is closed when the statement ends, so the archive
// code reads the complete text.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The archive as an independent reader (Python's zipfile) sees it: entry name → content.
std::map<std::string, std::string> readArchive(const fs::path& archive) {
    const fs::path python = test::requireProgram("python3", "python3");
    const auto result =
        test::runProgram({python.string(), "-c",
                          "import json, sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "print(json.dumps({n: z.read(n).decode('utf-8') for n in z.namelist()}))\n",
                          archive.string()});
    // A fatal assertion can't be used in a function that returns a value, so the failure is
    // recorded here and the empty map returned below makes the caller's checks fail too.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> entries;
    if (result.exitCode != 0) return entries;
    const auto parsed = nlohmann::json::parse(result.out);
    for (const auto& [name, content] : parsed.items())
        entries[name] = content.get<std::string>();
    return entries;
}

// The map keeps its keys in byte order, so expected lists must be written that way:
// analytics.1.log comes before analytics.log because '1' sorts before 'l'.
std::vector<std::string> keysOf(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries)
        keys.push_back(key);
    return keys;
}

// Text without a line break comes back whole, because substr takes the "not found" position as "up
// to the end".
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(DiagnosticsArchive, SystemInfoDescribesThisMachine) {
    test::ScopedEnvironment environment;
    // The two LC variables take precedence over LANG, so they have to be cleared or the machine's
    // own settings could hide the value under test.
    environment.set("LC_ALL", std::nullopt).set("LC_MESSAGES", std::nullopt).set("LANG", "de_AT.UTF-8");
    environment.set("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    const auto lines = test::splitLines(Diagnostics::systemInfoText());
    // The order of the seven lines is fixed, and the checks below address them by index. A failure
    // here must stop the test, or those lookups would run past the end.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(Diagnostics::systemInfoText().back(), '\n');

    EXPECT_EQ(lines[0], Diagnostics::appHeader());
    EXPECT_EQ(lines[1].rfind("OS: ", 0), 0u);
    EXPECT_NE(lines[1].find("Linux"), std::string::npos);
    const auto machine = test::runProgram({"uname", "-m"});
    EXPECT_EQ(lines[2], "Architecture: " + firstLine(machine.out));
    const auto processors = test::runProgram({"getconf", "_NPROCESSORS_ONLN"});
    EXPECT_EQ(lines[4], "Active processors: " + firstLine(processors.out));

    std::ifstream meminfo("/proc/meminfo");
    std::string name, unit;
    unsigned long long kibibytes = 0;
    // Reads name, number and unit at a time and stops on the wanted name, which leaves its number
    // in kibibytes. If the name never comes, the loop ends when reading fails.
    while (meminfo >> name >> kibibytes >> unit && name != "MemTotal:") {
    }
    // Whole mebibytes, rounded down: 16303428 kB / 1024 gives 15921 MB.
    EXPECT_EQ(lines[3], "Physical memory: " + std::to_string(kibibytes / 1024) + " MB");
    EXPECT_EQ(lines[5], "Locale: de_AT");
    EXPECT_EQ(lines[6], "Sandboxed: false");

    environment.set("APP_SANDBOX_CONTAINER_ID", "");
    EXPECT_EQ(test::splitLines(Diagnostics::systemInfoText())[6], "Sandboxed: true")
        << "present, whatever its value";
}

// LC_ALL comes first, then LC_MESSAGES, then LANG. An empty variable is passed over as if it
// weren't set, unlike the sandbox variable above, which counts even when empty. Only the part from
// the dot up to an @ is cut, so "sr_RS.UTF-8@latin" keeps its modifier, and with nothing set the
// result is "C".
TEST(DiagnosticsArchive, LocaleIsTheFirstSetVariableWithoutItsCodeset) {
    const struct {
        std::optional<std::string> all, messages, lang;
        const char* expected;
    } rows[] = {
        {std::nullopt, std::nullopt, "en_GB.UTF-8", "en_GB"},
        {"fr_CA.ISO-8859-1", "de_DE.UTF-8", "en_GB.UTF-8", "fr_CA"},
        {"", "pt_BR.UTF-8", "en_GB.UTF-8", "pt_BR"},
        {std::nullopt, std::nullopt, "sr_RS.UTF-8@latin", "sr_RS@latin"},
        {std::nullopt, std::nullopt, "ja_JP", "ja_JP"},
        {std::nullopt, std::nullopt, std::nullopt, "C"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        test::ScopedEnvironment environment;
        // Every row sets or clears all three variables, so neither the machine's locale nor the
        // row before it can affect the result.
        environment.set("LC_ALL", row.all).set("LC_MESSAGES", row.messages).set("LANG", row.lang);
        EXPECT_EQ(test::splitLines(Diagnostics::systemInfoText())[5], std::string("Locale: ") + row.expected);
    }
}

// Keys sort by byte, so the capitals in "Email" and "Zeta" come before "alpha". Booleans print as
// 1 and 0, a whole floating-point number loses its fraction (30.0 becomes 30), and lists stay
// compact JSON. The key is judged before the value: cliInstallDirBookmark and thumbnail hold the
// same binary object, yet the first is redacted and the second is described as binary data.
TEST(DiagnosticsArchive, SettingsDumpSortsKeysAndRedactsSensitiveOnes) {
    const auto preferences = nlohmann::json::parse(R"({
        "alpha": "a/b c",
        "Zeta": 3,
        "Email": "me@example.org",
        "hotkeyKeyCode": 49,
        "analyticsClientID": "ABC",
        "cliInstallDirBookmark": {"base64": "AAEC"},
        "thumbnail": {"base64": "AAEC"},
        "showCursor": true,
        "webpLossless": false,
        "scale": 0.5,
        "fps": 30.0,
        "recent": ["x", "y"]
    })");
    EXPECT_EQ(Diagnostics::redactedDefaultsDump(preferences), "Email = <redacted>\n"
                                                              "Zeta = 3\n"
                                                              "alpha = a/b c\n"
                                                              "analyticsClientID = <redacted>\n"
                                                              "cliInstallDirBookmark = <redacted>\n"
                                                              "fps = 30\n"
                                                              "hotkeyKeyCode = <redacted>\n"
                                                              "recent = [\"x\",\"y\"]\n"
                                                              "scale = 0.5\n"
                                                              "showCursor = 1\n"
                                                              "thumbnail = <binary data>\n"
                                                              "webpLossless = 0\n");
    // Even with no settings the dump is one line break, not an empty text.
    EXPECT_EQ(Diagnostics::redactedDefaultsDump(nlohmann::json::object()), "\n");
    EXPECT_EQ(Diagnostics::redactedDefaultsDump(), "\n") << "no preferences file yet";

    // Without an argument the dump reads the standard preferences, so values stored here must show
    // up under the same redaction rules.
    PreferencesStore store = PreferencesStore::standard();
    store.setBoolean("analyticsEnabled", true);
    store.setString("feedbackEmail", "me@example.org");
    EXPECT_EQ(Diagnostics::redactedDefaultsDump(), "analyticsEnabled = 1\nfeedbackEmail = <redacted>\n");
}

// A match anywhere in the key is enough, whatever its case, so "hotkeyModifiers" is hidden along
// with "apiKey". The last rows guard the other side: "client" and "mail" are too short to match,
// although "analyticsClientID" and "Email" do.
TEST(DiagnosticsArchive, SensitiveKeysByLowerCasedSubstring) {
    const struct {
        const char* key;
        bool sensitive;
    } rows[] = {
        {"apiKey", true},
        {"hotkeyModifiers", true},
        {"refreshTOKEN", true},
        {"clientSecret", true},
        {"Email", true},
        {"analyticsClientID", true},
        {"Password", true},
        {"credentials", true},
        {"com.movlark.cliInstallDirBookmark", true},
        {"analyticsEnabled", false},
        {"client", false},
        {"mail", false},
        {"fps", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Diagnostics::isSensitiveKey(row.key), row.sensitive);
    }
}

// Only regular files directly in the log folder whose names end in lower-case ".log" belong in the
// archive. Each of the other files set up here breaks one part of that rule.
TEST(DiagnosticsArchive, ArchiveHoldsTheTopLevelLogsAndTheTwoTexts) {
    LogFolder::ensure();
    const fs::path logs = LogFolder::path();
    writeText(logs / "analytics.log", "{\"event\":\"a\"}\n");
    writeText(logs / "analytics.1.log", "{\"event\":\"b\"}\n");
    writeText(logs / "crash.log", "{\"type\":\"c\"}\n");
    writeText(logs / "notes.txt", "no");
    writeText(logs / "TRACE.LOG", "no");
    // A folder with a log's name: matching the name alone would pick it up, and descending into it
    // would add inner.log.
    fs::create_directories(logs / "nested.log");
    writeText(logs / "nested.log" / "inner.log", "no");
    const fs::path outside = test::makeTempDir("outside");
    writeText(outside / "secret.log", "not ours");
    // The link has a fitting name but leads out of the log folder. Following it would put a file
    // from elsewhere into an archive the user may pass on.
    fs::create_symlink(outside / "secret.log", logs / "linked.log");

    const fs::path destination = test::makeTempDir("out") / "Movlark-Diagnostics-test.zip";
    Diagnostics::writeBundle(destination, "SYSTEM\n", "SETTINGS\n");

    const auto entries = readArchive(destination);
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"analytics.1.log", "analytics.log", "crash.log",
                                                         "settings.txt", "system-info.txt"}));
    EXPECT_EQ(entries.at("analytics.log"), "{\"event\":\"a\"}\n");
    EXPECT_EQ(entries.at("crash.log"), "{\"type\":\"c\"}\n");
    EXPECT_EQ(entries.at("system-info.txt"), "SYSTEM\n");
    EXPECT_EQ(entries.at("settings.txt"), "SETTINGS\n");

    // Collecting the names, not just a count, lets a failure print what was left behind.
    std::vector<std::string> staging;
    for (const auto& entry : fs::directory_iterator(TempFolder::privateFolder()))
        staging.push_back(entry.path().filename().string());
    EXPECT_TRUE(staging.empty()) << "the staging folder is removed";
    EXPECT_EQ(test::fileNames(destination.parent_path()),
              std::vector<std::string>{destination.filename().string()})
        << "no part file is left beside the archive";
}

// A missing log folder is no error: a user who has never logged anything can still export the two
// texts.
TEST(DiagnosticsArchive, WithoutALogFolderOnlyTheTextsAreArchived) {
    const fs::path destination = test::makeTempDir("out") / "a.zip";
    Diagnostics::writeBundle(destination, "S\n", "\n");
    EXPECT_EQ(keysOf(readArchive(destination)),
              (std::vector<std::string>{"settings.txt", "system-info.txt"}));
}

TEST(DiagnosticsArchive, SavingReplacesAnOldArchiveAndAFailureKeepsIt) {
    const fs::path folder = test::makeTempDir("out");
    const fs::path destination = folder / "a.zip";
    writeText(destination, "old archive");
    Diagnostics::writeBundle(destination, "NEW\n", "\n");
    EXPECT_EQ(readArchive(destination).at("system-info.txt"), "NEW\n");

    // A name so long that the part file beside it cannot be made: the write fails late, after
    // the archive was built, and must leave the earlier file as it was.
    const fs::path longName = folder / (std::string(250, 'n') + ".zip");
    // The name has 254 bytes, just within the 255 that common Linux file systems allow. This file
    // can therefore be created, while a part file with a longer name beside it can't.
    writeText(longName, "old archive");
    EXPECT_THROW(Diagnostics::writeBundle(longName, "NEW\n", "\n"), std::exception);
    EXPECT_EQ(test::readFileText(longName), "old archive");

    // A folder that already has the destination's name can't be replaced by a file, and the caller
    // must learn of it through an exception.
    fs::create_directory(folder / "taken.zip");
    EXPECT_THROW(Diagnostics::writeBundle(folder / "taken.zip", "NEW\n", "\n"), std::exception);
}

// The stamp is a date with dashes followed by six digits, with no colons or spaces, so the name
// can be used as a file name as it is.
TEST(DiagnosticsArchive, SuggestedNameCarriesTheLocalDateStamp) {
    EXPECT_TRUE(std::regex_match(Diagnostics::suggestedArchiveName(),
                                 std::regex(R"(Movlark-Diagnostics-\d{4}-\d\d-\d\d-\d{6}\.zip)")))
        << Diagnostics::suggestedArchiveName();
}

TEST(DiagnosticsArchive, DevToolExportsTheArchiveAndNamesWhereItIsShown) {
    LogFolder::ensure();
    writeText(LogFolder::path() / "analytics.log", "{}\n");
    // Stored so that the export has something to hide: the key must still appear in settings.txt,
    // but its value must not.
    PreferencesStore::standard().setString("analyticsClientID", "SECRET-ID");
    const fs::path out = test::makeTempDir("out") / "export.zip";

    // The tool is a separate process and has to find the same log folder and preferences that this
    // test has just filled.
    const auto result = test::runProgram({test::devTool().string(), "diag", "export", "--out", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared, so the tool may print nothing else. It reports the reveal as a
    // line of text with the full path of the archive.
    EXPECT_EQ(result.out, "reveal " + out.string() + "\n");
    const auto entries = readArchive(out);
    EXPECT_EQ(keysOf(entries),
              (std::vector<std::string>{"analytics.log", "settings.txt", "system-info.txt"}));
    EXPECT_EQ(entries.at("settings.txt"), "analyticsClientID = <redacted>\n");
    EXPECT_EQ(firstLine(entries.at("system-info.txt")), Diagnostics::appHeader());
}

} // namespace
} // namespace movlark
