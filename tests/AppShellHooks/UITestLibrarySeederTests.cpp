/*
 * Checks the seeding of a throwaway library for UI tests and that it leaves the user's own library
 * alone. Seeding redirects process-wide state to a test suite and a separate folder, so a fixture
 * first builds a small user library, keeps its bytes for comparison and undoes the redirection
 * afterwards. The tests read the seeded entries through the same manager that serves the user's
 * library. Parsing of the count and the delayed opening of the home window need no library and are
 * tested without the fixture.
 */
#include "App/UITestLibrarySeeder.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UITestLibrarySeeder, EntryCountTakesTheFirstFlagAsASignedInteger) {
    // The first flag decides alone: x followed by 5 gives none and does not fall through to the 5.
    // Zero and negative numbers are valid counts here; it is seeding that treats them differently.
    // A number too large for 64 bits is refused, not clamped.
    struct Case {
        std::vector<std::string> args;
        std::optional<int64_t> count;
    } cases[] = {
        {{}, std::nullopt},
        {{"--uitesting"}, std::nullopt},
        {{"--uitesting-seed-library=3"}, 3},
        {{"--uitesting-seed-library=0"}, 0},
        {{"--uitesting-seed-library=-1"}, -1},
        {{"--uitesting-seed-library=+4"}, 4},
        {{"--uitesting-seed-library=60"}, 60},
        {{"--uitesting-seed-library="}, std::nullopt},
        {{"--uitesting-seed-library=abc"}, std::nullopt},
        {{"--uitesting-seed-library=3x"}, std::nullopt},
        {{"--uitesting-seed-library=1.5"}, std::nullopt},
        {{"--uitesting-seed-library= 3"}, std::nullopt},
        {{"--uitesting-seed-library=99999999999999999999"}, std::nullopt},
        {{"--uitesting-seed-library=2", "--uitesting-seed-library=5"}, 2},
        {{"--uitesting-seed-library=x", "--uitesting-seed-library=5"}, std::nullopt},
        {{"--uitesting-seed-library"}, std::nullopt},
    };
    for (const Case& row : cases) {
        std::string trace;
        for (const std::string& arg : row.args)
            trace += arg + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(UITestLibrarySeeder::entryCount(row.args), row.count);
    }
}

// The seeder swaps process-wide state (the library's suite and sidecar); each test puts it back.
class SeededLibrary : public ::testing::Test {
protected:
    // The order matters: the entry is created before the two snapshots are taken, so they include
    // whatever creating it wrote, and a later difference comes from seeding.
    void SetUp() override {
        userSidecar = fs::path(std::getenv("HOME")) / ".movlark" / "history.json";
        fs::create_directories(userSidecar.parent_path());
        // The extra key makes the content distinctive, so a sidecar rewritten from the entries
        // alone would be noticed.
        std::ofstream(userSidecar) << R"({"entries": [], "version": 1, "mine": true})";
        // The user's own library has an entry that seeding must not disturb.
        userFile = makeTempDir("mine") / "mine.gif";
        // The array holds raw bytes, some possibly zero, so they are written with an explicit
        // length of 29.
        std::ofstream(userFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(UITestLibrarySeeder::minimalGIF.data()), 29);
        ASSERT_TRUE(GIFHistoryManager::createEntry(userFile, false));
        userSidecarBefore = readFile(userSidecar);
        standardBefore = readFile(PreferencesStore::standard().path());
    }
    // Both redirections outlive a test object. Left in place, they would make the next SetUp
    // create its user entry in the seeded library.
    void TearDown() override {
        GIFHistoryManager::setDefaultsSuite(std::nullopt);
        GIFLibraryStore::setWriteURLOverride(std::nullopt);
    }

    fs::path userSidecar;
    fs::path userFile;
    // Raw bytes, not parsed values, so even a rewrite with the same meaning counts as a change.
    std::string userSidecarBefore;
    std::string standardBefore;
};

TEST_F(SeededLibrary, SeedsTheTestSuiteAndNeverTheUsersLibrary) {
    // Leftovers of an earlier run are cleared from both the folder and the suite.
    const fs::path folder = UITestLibrarySeeder::seedFolder();
    fs::create_directories(folder);
    // The index 7 lies outside the three files about to be seeded, so it can disappear only by
    // being cleared, not by being overwritten.
    std::ofstream(folder / "uitest-7.gif") << "stale";
    PreferencesStore(UITestLibrarySeeder::kSuiteName).setString("leftover", "x");

    UITestLibrarySeeder::seed(3);

    std::vector<std::string> names;
    // The folder also holds the mirror, history.json, so only the .gif files are compared.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".gif") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"uitest-0.gif", "uitest-1.gif", "uitest-2.gif"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(folder / name);
        EXPECT_EQ(bytes, std::string(UITestLibrarySeeder::minimalGIF.begin(),
                                     UITestLibrarySeeder::minimalGIF.end()));
    }

    std::vector<GIFHistoryEntry> entries = GIFHistoryManager::loadEntries();
    ASSERT_EQ(entries.size(), 3u);
    // Entries are listed newest first, the reverse of the order in which the numbered files were
    // added.
    EXPECT_EQ(entries[0].filename, "uitest-2.gif");
    EXPECT_EQ(entries[2].filename, "uitest-0.gif");
    EXPECT_FALSE(PreferencesStore(UITestLibrarySeeder::kSuiteName).contains("leftover"));

    // The user's sidecar and preferences are byte for byte what they were; the seeded library's
    // mirror is in the seed folder.
    EXPECT_EQ(readFile(userSidecar), userSidecarBefore);
    EXPECT_EQ(readFile(PreferencesStore::standard().path()), standardBefore);
    // The mirror is decoded with the store's own reader and must list the same three entries in
    // the same order, with full paths into the seed folder.
    const GIFLibraryStore::Sidecar mirror = GIFLibraryStore::decode(readFile(folder / "history.json"));
    ASSERT_EQ(mirror.entries.size(), 3u);
    EXPECT_EQ(mirror.entries[0].path, (folder / "uitest-2.gif").string());

    // Back on the standard suite, the user's one entry is all there is.
    GIFHistoryManager::setDefaultsSuite(std::nullopt);
    // The manager reads from whichever suite is current, so the same call now returns the user's
    // entries.
    entries = GIFHistoryManager::loadEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename, "mine.gif");
}

TEST_F(SeededLibrary, ZeroSeedsAnEmptyLibraryAndANegativeCountNothing) {
    // A negative count has to return before any redirection: no folder is made, the user's entry
    // is still listed and writes still go to the user's sidecar.
    UITestLibrarySeeder::seed(-1);
    EXPECT_FALSE(fs::exists(UITestLibrarySeeder::seedFolder()));
    EXPECT_EQ(GIFHistoryManager::loadEntries().size(), 1u);
    EXPECT_EQ(GIFLibraryStore::writeURL(), userSidecar);

    UITestLibrarySeeder::seed(0);
    EXPECT_TRUE(fs::is_directory(UITestLibrarySeeder::seedFolder()));
    // Zero does switch the library. The user's one entry is hidden behind an empty suite, not
    // deleted, and the sidecar keeps its bytes.
    EXPECT_TRUE(GIFHistoryManager::loadEntries().empty());
    EXPECT_EQ(readFile(userSidecar), userSidecarBefore);
}

TEST_F(SeededLibrary, TheLibraryCapKeepsTheNewestFifty) {
    // Sixty files are numbered 0 to 59. With a cap of 50, the ten oldest entries, 0 to 9, drop
    // out, so the list runs from 59 down to 10.
    UITestLibrarySeeder::seed(60);
    EXPECT_TRUE(fs::exists(UITestLibrarySeeder::seedFolder() / "uitest-59.gif"));
    std::vector<GIFHistoryEntry> entries = GIFHistoryManager::loadEntries();
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front().filename, "uitest-59.gif");
    EXPECT_EQ(entries.back().filename, "uitest-10.gif");
}

TEST(UITestLibrarySeeder, TheHomeWindowFollowsAnyCountHalfASecondLater) {
    // What matters is whether the flag holds a valid count, not its size: 0 shows the window for
    // an empty library, while an empty value does not.
    struct Case {
        std::vector<std::string> args;
        bool shows;
    } cases[] = {
        {{"--uitesting-seed-library=0"}, true},
        {{"--uitesting-seed-library=3"}, true},
        {{"--uitesting-seed-library="}, false},
        {{"--uitesting"}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.args.front());
        ManualExecutor main;
        int shown = 0;
        // The callback only counts, so the test can tell that nothing ran at 0.49 seconds and that
        // it ran exactly once at 0.5.
        UITestLibrarySeeder::showMainWindowIfSeeded(row.args, main, [&] { ++shown; });
        main.advance(0.49);
        EXPECT_EQ(shown, 0);
        main.advance(0.01);
        EXPECT_EQ(shown, row.shows ? 1 : 0);
    }
}

} // namespace
} // namespace movlark::test
