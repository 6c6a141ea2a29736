#include "Platform/PreferencesStore.hpp"
#include "Platform/PreferencesWriteFailure.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PreferencesStore, StandardSuiteLivesInTheConfigFolder) {
    EXPECT_EQ(PreferencesStore::standard().path(),
              testHome() / ".config" / "movlark" / "com.movlark.Movlark.json");
    EXPECT_EQ(PreferencesStore("com.movlark.uitesting.library").path(),
              testHome() / ".config" / "movlark" / "com.movlark.uitesting.library.json");
}

// Each kind keeps its JSON form: a double that happens to be whole must stay a double, or a
// later reader would take 75.0 for the integer 75.
TEST(PreferencesStore, ValuesRoundTripInTheirOwnJsonForm) {
    PreferencesStore store;
    store.setInteger("frameRate", 24);
    store.setInteger("big", -9007199254740993LL);
    store.setReal("webpQuality", 75.0);
    store.setReal("fraction", 0.1);
    store.setBoolean("frameDiffing", true);
    store.setString("qualityPreset", "balanced");
    store.setBytes("blob", {0x00, 0x01, 0x02, 0xff});
    store.setBytes("empty", {});

    const std::string text = readText(store.path());
    for (const char* form :
         {"\"frameRate\": 24,", "\"webpQuality\": 75.0", "\"frameDiffing\": true",
          "\"qualityPreset\": \"balanced\"", "\"base64\": \"AAEC/w==\"", "\"big\": -9007199254740993"}) {
        SCOPED_TRACE(form);
        EXPECT_NE(text.find(form), std::string::npos) << text;
    }

    EXPECT_EQ(store.integer("frameRate"), 24);
    EXPECT_EQ(store.integer("big"), -9007199254740993LL);
    EXPECT_EQ(store.real("webpQuality"), 75.0);
    EXPECT_EQ(store.real("fraction"), 0.1);
    EXPECT_EQ(store.integer("webpQuality"), std::nullopt);
    EXPECT_EQ(store.real("frameRate"), 24.0);
    EXPECT_EQ(store.boolean("frameDiffing"), true);
    EXPECT_EQ(store.string("qualityPreset"), "balanced");
    EXPECT_EQ(store.bytes("blob"), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0xff}));
    EXPECT_EQ(store.bytes("empty"), std::vector<uint8_t>{});

    store.remove("frameRate");
    EXPECT_FALSE(store.contains("frameRate"));
    EXPECT_TRUE(store.contains("webpQuality"));

    struct stat st {};
    ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the suite and the writers' lock file is left beside it (no part files).
    EXPECT_EQ(namesIn(store.path().parent_path()),
              (std::vector<std::string>{".com.movlark.Movlark.json.lock", "com.movlark.Movlark.json"}));
}

// Values another program (or a hand edit) left: each getter answers only for a value of its own
// kind that it can hold; everything else is absent to it, and stays in the file untouched.
TEST(PreferencesStore, ValuesAGetterCannotHoldReadAsAbsent) {
    struct Row {
        const char* json;
        std::optional<bool> boolean;
        std::optional<int64_t> integer;
        std::optional<double> real;
        std::optional<std::string> string;
        bool hasBytes;
    };
    const Row rows[] = {
        {"[1, 2]", {}, {}, {}, {}, false},
        {"null", {}, {}, {}, {}, false},
        {"{\"x\": 1}", {}, {}, {}, {}, false},
        {"1e999", {}, {}, {}, {}, false}, // not finite
        {"-1e999", {}, {}, {}, {}, false},
        {"NaN", {}, {}, {}, {}, false}, // how some JSON writers spell what JSON cannot hold
        {"-Infinity", {}, {}, {}, {}, false},
        {"18446744073709551615", {}, {}, 1.8446744073709552e19, {}, false}, // beyond 64-bit signed
        {"9223372036854775807", {}, 9223372036854775807LL, 9.223372036854775807e18, {}, false},
        {"-1", {}, -1, -1.0, {}, false},
        {"3.0", {}, {}, 3.0, {}, false},
        {"1", {}, 1, 1.0, {}, false},
        {"true", true, {}, {}, {}, false},
        {"\"24\"", {}, {}, {}, "24", false},
        {"{\"base64\": \"AA=\"}", {}, {}, {}, {}, false},
        {"{\"base64\": \"A===\"}", {}, {}, {}, {}, false},
        {"{\"base64\": \"AA==\", \"x\": 1}", {}, {}, {}, {}, false},
        {"{\"base64\": \"AA==\"}", {}, {}, {}, {}, true},
    };
    PreferencesStore store;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        writeText(store.path(), std::string("{\"k\": ") + row.json + ", \"other\": 1}");
        EXPECT_TRUE(store.contains("k"));
        EXPECT_EQ(store.boolean("k"), row.boolean);
        EXPECT_EQ(store.integer("k"), row.integer);
        EXPECT_EQ(store.real("k"), row.real);
        EXPECT_EQ(store.string("k"), row.string);
        EXPECT_EQ(store.bytes("k").has_value(), row.hasBytes);
        EXPECT_FALSE(store.contains("missing"));
    }

    // Non-finite spellings inside texts are text, not numbers.
    writeText(store.path(), "{\"s\": \"NaN 1e999 \\\" Infinity\", \"n\": 1e999}");
    EXPECT_EQ(store.string("s"), "NaN 1e999 \" Infinity");
    EXPECT_TRUE(store.contains("n"));

    writeText(store.path(), "{\"list\": [1, \"two\", null], \"nothing\": null}");
    store.setInteger("frameRate", 12);
    const std::string text = readText(store.path());
    EXPECT_NE(text.find("\"two\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"nothing\": null"), std::string::npos) << text;
    EXPECT_EQ(store.integer("frameRate"), 12);
}

TEST(PreferencesStore, NonFiniteDoublesAreStoredAsNothingReadable) {
    PreferencesStore store;
    store.setReal("webpQuality", std::nan(""));
    store.setReal("infinite", INFINITY);
    EXPECT_TRUE(store.contains("webpQuality"));
    EXPECT_EQ(store.real("webpQuality"), std::nullopt);
    EXPECT_EQ(store.real("infinite"), std::nullopt);
}

// Where an unreadable file went, as the store reports it to the user.
struct KeptAside {
    KeptAside() {
        PreferencesStore::setKeptAsideHandler(
            [this](const std::filesystem::path& file, const std::filesystem::path& copy) {
                copies.emplace_back(file, copy);
            });
    }
    ~KeptAside() { PreferencesStore::setKeptAsideHandler(nullptr); }
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies;
};

// A file we cannot read as an object is never overwritten, and a reader leaves it where it is
// (saying so once): the suite reads as empty. The first change moves it aside with a dated name
// and tells the user where. A second bad file within the same second gets its own name.
TEST(PreferencesStore, MalformedFileIsLeftToReadersAndKeptAsideByTheFirstChange) {
    PreferencesStore store;
    const std::filesystem::path folder = store.path().parent_path();
    const std::regex asideName(R"(com\.movlark\.Movlark\.json\.malformed-\d{8}-\d{6}(-\d+)?)");

    struct Row {
        const char* label;
        std::string content;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"garbage", "frameRate = 24", "parse error"},
        {"truncated", "{\"frameRate\": 24,", "parse error"},
        {"empty", "", "parse error"},
        {"array", "[1, 2, 3]", "not a JSON object"},
        // Read up to the NUL the file looks whole; the members after it would be lost unseen.
        {"a NUL byte", std::string("{\"frameRate\": 24}\0, \"fps\": 30}", 30), "NUL byte at byte 18"},
    };
    std::vector<std::string> asides;
    const std::string head = "Movlark: preferences file " + store.path().string() + " unreadable (";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        writeText(store.path(), row.content);
        KeptAside kept;
        {
            LogCapture log;
            EXPECT_EQ(store.integer("frameRate"), std::nullopt);
            EXPECT_EQ(store.keys(), std::vector<std::string>{});
            EXPECT_EQ(readText(store.path()), row.content);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].rfind(head, 0), 0u) << log.lines()[0];
            EXPECT_NE(log.lines()[0].find(row.reasonPart), std::string::npos) << log.lines()[0];
        }
        EXPECT_TRUE(kept.copies.empty());

        LogCapture log;
        store.setInteger("hotkeyKeyCode", 7);
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string line = log.lines()[0];
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        EXPECT_NE(line.find(row.reasonPart), std::string::npos) << line;
        const std::string tail = line.substr(line.rfind("); kept as ") + std::strlen("); kept as "));
        EXPECT_TRUE(std::regex_match(tail, asideName)) << tail;
        EXPECT_EQ(readText(folder / tail), row.content);
        ASSERT_EQ(kept.copies.size(), 1u);
        EXPECT_EQ(kept.copies[0].first, store.path());
        EXPECT_EQ(kept.copies[0].second, folder / tail);
        // The change itself is made, on a fresh suite.
        EXPECT_EQ(store.keys(), std::vector<std::string>{"hotkeyKeyCode"});
        asides.push_back(tail);
    }
    std::sort(asides.begin(), asides.end());
    EXPECT_EQ(std::unique(asides.begin(), asides.end()), asides.end()) << "an earlier copy was overwritten";
    for (const std::string& name : asides)
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST(PreferencesStore, AWriteThatCannotHappenIsLoggedNotThrown) {
    // A folder where the suite's file should be: no read, no write can succeed.
    const std::filesystem::path file = makeTempDir("prefs") / "suite.json";
    PreferencesStore store = PreferencesStore::atPath(file / "inside.json");
    writeText(file, "{}"); // a file where the folder should be
    LogCapture log;
    EXPECT_NO_THROW(store.setBoolean("frameDiffing", true));
    EXPECT_TRUE(
        log.containsSubstring("Movlark: could not write preferences file " + (file / "inside.json").string()))
        << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_EQ(store.boolean("frameDiffing"), std::nullopt);
    // A caller that must tell the person what stopped the change learns the system's reason, and
    // a later change that writes clears it.
    EXPECT_FALSE(store.update([](PreferencesStore::Edit& edit) { edit.setBoolean("frameDiffing", true); }));
    EXPECT_EQ(lastPreferencesWriteFailure(), std::strerror(ENOTDIR));
    PreferencesStore writable = PreferencesStore::atPath(makeTempDir("prefs") / "suite.json");
    EXPECT_TRUE(writable.update([](PreferencesStore::Edit& edit) { edit.setBoolean("frameDiffing", true); }));
    EXPECT_EQ(lastPreferencesWriteFailure(), "");
}

// Members the program never sets go back to the file with the bytes they had: a hand-written
// 20-digit integer stays one instead of becoming -1e+20, and other layouts stay as written.
TEST(PreferencesStore, MembersTheProgramDoesNotSetKeepTheirBytes) {
    PreferencesStore store;
    const std::string kept[] = {
        R"("hotkeyKeyCode": -99999999999999999999)",
        R"("nested": {"a": 1.50, "b": [1,2, {"c" : "}"}]})",
        R"("text": "caf\u00e9 \"quoted\" , }")",
        R"("exponent": 1E+2)",
        R"("empty": {})",
    };
    std::string file = "{";
    for (const std::string& member : kept)
        file += (file.size() > 1 ? ",\n   " : "") + member;
    writeText(store.path(), file + "}");

    store.setInteger("frameRate", 24);
    std::string text = readText(store.path());
    for (const std::string& member : kept)
        EXPECT_NE(text.find(member), std::string::npos) << member << "\n" << text;
    EXPECT_NE(text.find("\"frameRate\": 24"), std::string::npos) << text;
    EXPECT_EQ(store.string("text"), "café \"quoted\" , }");
    EXPECT_EQ(store.real("exponent"), 100.0);

    // A member the program sets is written in its own form.
    store.setInteger("hotkeyKeyCode", 7);
    text = readText(store.path());
    EXPECT_NE(text.find("\"hotkeyKeyCode\": 7"), std::string::npos) << text;
    EXPECT_NE(text.find(kept[1]), std::string::npos) << text;
    EXPECT_EQ(store.integer("hotkeyKeyCode"), 7);
}

// Values are read from the file once and kept; a change by anyone else is seen at the next
// lookup, even one that keeps the size and lands within the same tick of the file's clock.
TEST(PreferencesStore, ChangesMadeOutsideAreSeen) {
    PreferencesStore store;
    writeText(store.path(), R"({"frameRate": 24})");
    EXPECT_EQ(store.integer("frameRate"), 24);
    writeText(store.path(), R"({"frameRate": 30})"); // same size, at once
    EXPECT_EQ(store.integer("frameRate"), 30);

    // A file that had long settled when it was read, then rewritten in place at the same size.
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, store.path().c_str(), hourAgo, 0), 0);
    EXPECT_EQ(store.integer("frameRate"), 30);
    writeText(store.path(), R"({"frameRate": 60})");
    ASSERT_EQ(::utimensat(AT_FDCWD, store.path().c_str(), hourAgo, 0), 0);
    EXPECT_EQ(store.integer("frameRate"), 60);

    // Another store on the same file (another part of the program) sees this one's writes.
    store.setInteger("frameRate", 12);
    EXPECT_EQ(PreferencesStore::standard().integer("frameRate"), 12);
    std::filesystem::remove(store.path());
    EXPECT_EQ(store.integer("frameRate"), std::nullopt);
}

// What preferences never are, a file of gigabytes or a pipe, is not read, and is moved aside
// only by a change, like a malformed file.
TEST(PreferencesStore, OversizedFilesAndPipesAreLeftUnreadAndKeptAsideByAChange) {
    PreferencesStore store;
    const std::filesystem::path folder = store.path().parent_path();
    writeText(store.path(), "{");
    std::filesystem::resize_file(store.path(), PreferencesStore::maximumFileBytes + 1); // sparse
    {
        LogCapture log;
        EXPECT_EQ(store.string("pad"), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(" unreadable (larger than the 1 GiB allowed)"), std::string::npos)
            << log.lines()[0];
    }
    EXPECT_TRUE(std::filesystem::exists(store.path()));
    store.remove("pad");
    EXPECT_FALSE(std::filesystem::exists(store.path()));

    ASSERT_EQ(::mkfifo(store.path().c_str(), 0600), 0);
    {
        LogCapture log;
        EXPECT_EQ(store.integer("frameRate"), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(" unreadable (not a regular file)"), std::string::npos)
            << log.lines()[0];
    }
    store.setInteger("frameRate", 24);
    EXPECT_EQ(store.integer("frameRate"), 24);
    EXPECT_EQ(namesIn(folder).size(), 4u); // the suite, its lock file and the two kept aside
}

// A long-kept library makes the file tens of megabytes: it is read whole, every setting and the
// library value with it, and a change keeps them all.
TEST(PreferencesStore, AFileOfTensOfMegabytesIsReadWhole) {
    PreferencesStore store;
    const std::string library(12 << 20, 'A');
    writeText(store.path(), "{\"frameRate\": 12,\n \"recentGIFHistory\": {\"base64\": \"" + library +
                                "\"},\n \"qualityPreset\": \"high\"}");
    EXPECT_EQ(store.integer("frameRate"), 12);
    EXPECT_EQ(store.string("qualityPreset"), "high");
    EXPECT_EQ(store.bytes("recentGIFHistory").value_or(std::vector<uint8_t>{}).size(),
              library.size() / 4 * 3);
    store.setBoolean("showCursor", false);
    EXPECT_EQ(namesIn(store.path().parent_path()),
              (std::vector<std::string>{".com.movlark.Movlark.json.lock", "com.movlark.Movlark.json"}));
    EXPECT_EQ(store.integer("frameRate"), 12);
    EXPECT_EQ(store.bytes("recentGIFHistory").value_or(std::vector<uint8_t>{}).size(),
              library.size() / 4 * 3);
}

// A change made while no value differs writes nothing: the file keeps its inode.
TEST(PreferencesStore, AChangeThatChangesNothingWritesNothing) {
    PreferencesStore store;
    store.setInteger("frameRate", 24);
    store.setString("qualityPreset", "high");
    struct stat before {};
    ASSERT_EQ(::stat(store.path().c_str(), &before), 0);
    store.setInteger("frameRate", 24);
    store.remove("absent");
    EXPECT_TRUE(store.update([](PreferencesStore::Edit& edit) {
        edit.setString("qualityPreset", *edit.string("qualityPreset"));
    }));
    struct stat after {};
    ASSERT_EQ(::stat(store.path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    store.setInteger("frameRate", 30);
    ASSERT_EQ(::stat(store.path().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// Processes that read, change and write the file at the same moment lose nothing: each of them
// adds its own keys and bumps one shared counter many times over.
TEST(PreferencesStore, WritersInSeveralProcessesLoseNothing) {
    PreferencesStore store;
    store.setInteger("counter", 0);
    constexpr int kProcesses = 4;
    constexpr int kChanges = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferencesStore own;
            for (int change = 0; change < kChanges; ++change) {
                own.update([&](PreferencesStore::Edit& edit) {
                    edit.setInteger("counter", edit.integer("counter").value_or(-1000000) + 1);
                });
                own.setInteger("p" + std::to_string(process) + "-" + std::to_string(change), change);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(store.integer("counter"), kProcesses * kChanges);
    EXPECT_EQ(store.keys().size(), std::size_t{kProcesses * kChanges + 1});
}

// What a change copies elsewhere once it is stored (the library's sidecar) is written while the
// file is still locked, so copies made by several processes land in the order of their saves and
// the last copy is that of the last suite stored: each process appends the counter it stored to
// a log, which must read 1, 2, 3… with no value out of place.
TEST(PreferencesStore, CopiesMadeOnceStoredFollowTheSavesInOrder) {
    PreferencesStore store;
    store.setInteger("counter", 0);
    const std::filesystem::path lockFile = store.path().parent_path() / ".com.movlark.Movlark.json.lock";
    bool lockedWhileCopying = false;
    ASSERT_TRUE(store.update([](PreferencesStore::Edit& edit) { edit.setInteger("counter", 0); },
                             [&] {
                                 const int other = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
                                 lockedWhileCopying = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 &&
                                                      errno == EWOULDBLOCK;
                                 if (other >= 0) ::close(other);
                             }));
    EXPECT_TRUE(lockedWhileCopying);

    const std::filesystem::path log = store.path().parent_path() / "copies.log";
    constexpr int kProcesses = 4;
    constexpr int kChanges = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferencesStore own;
            for (int change = 0; change < kChanges; ++change) {
                int64_t counter = 0;
                own.update(
                    [&](PreferencesStore::Edit& edit) {
                        counter = edit.integer("counter").value_or(-1000000) + 1;
                        edit.setInteger("counter", counter);
                    },
                    [&] {
                        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                        const std::string line = std::to_string(counter) + "\n";
                        if (fd >= 0 && ::write(fd, line.data(), line.size()) < 0) ::_exit(2);
                        if (fd >= 0) ::close(fd);
                    });
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string expected;
    for (int value = 1; value <= kProcesses * kChanges; ++value)
        expected += std::to_string(value) + "\n";
    EXPECT_EQ(readText(log), expected);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
