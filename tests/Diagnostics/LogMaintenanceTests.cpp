/*
 * Checks how a sweep of the log folder picks files to delete: first those past an age limit,
 * unless their name is exempt, then the oldest ones until the total size fits. The tests build
 * folders of files with chosen sizes and modification times, run the sweep with a fixed "now", and
 * compare the returned paths with what is left on disk. The last test runs the developer tool
 * instead, which works on the real clock and the real log directory, so the file ages are shifted
 * to suit.
 */
#include "Diagnostics/LogMaintenance.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Age is counted back from kNow, so a larger ageSeconds means an older file.
struct FileSpec {
    std::string name;
    double ageSeconds;
    std::uintmax_t size;
};

// A fixed "now" and files whose modification times are that far before it; sizes are sparse.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// The order of steps matters: resizing updates the modification time, so the wanted time is set
// last. Growing an empty file with resize_file gives it the full logical size without writing the
// data.
void makeFile(const fs::path& folder, const FileSpec& spec) {
    const fs::path path = folder / spec.name;
    std::ofstream(path).close();
    fs::resize_file(path, spec.size);
    const double modified = std::chrono::duration<double>(kNow.time_since_epoch()).count() - spec.ageSeconds;
    struct timespec times[2];
    // Access and modification time get the same value, cut to whole seconds. Ages given in whole
    // seconds therefore come out exact, which the row at exactly one day relies on.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Keeps the order of the paths, so a comparison also checks the order of removal.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths)
        result.push_back(path.filename().string());
    return result;
}

TEST(LogMaintenance, AgeRuleThenOldestFirstUntilTheFolderFits) {
    constexpr double day = 86400;
    // This is 5 * 1048576 bytes. In the "oldest first" row the files add up to 7.5 times 1048576;
    // removing b.log leaves 5.5, still too much, and removing c.log leaves 3, which fits. In the
    // last row old.log goes by age, so new.log alone sits exactly at the limit and stays.
    constexpr std::uintmax_t limit = 5242880;
    const struct Row {
        const char* name;
        std::vector<FileSpec> files;
        std::vector<std::string> removed; // in order of removal
    } rows[] = {
        {"the crash log is spared by age, the analytics log is not",
         {{"crash.log", 3 * day, 10}, {"analytics.log", 3 * day, 10}},
         {"analytics.log"}},
        {"exactly one day old stays, a second more goes",
         {{"analytics.log", day, 10}, {"analytics.1.log", day + 1, 10}},
         {"analytics.1.log"}},
        {"exactly at the size limit nothing goes",
         {{"analytics.log", 10, limit - 100}, {"crash.log", 20, 100}},
         {}},
        {"one byte over: the oldest goes, even the crash log",
         {{"analytics.log", 10, limit - 100}, {"crash.log", 20, 101}},
         {"crash.log"}},
        {"oldest first until the total fits",
         {{"a.log", 30, 3 * 1048576}, {"b.log", 50, 2 * 1048576}, {"c.log", 40, 2621440}},
         {"b.log", "c.log"}},
        {"age removals count no more in the total",
         {{"old.log", 2 * day, limit}, {"new.log", 10, limit}},
         {"old.log"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = test::makeTempDir("logs");
        for (const FileSpec& spec : row.files)
            makeFile(folder, spec);
        const auto removed =
            LogMaintenance::sweep(folder, kNow, day, limit, LogMaintenance::ageExemptNames());
        EXPECT_EQ(names(removed), row.removed);
        // The returned list is not enough: a listed file must be gone from disk and an unlisted
        // one must still be there.
        for (const FileSpec& spec : row.files) {
            const bool gone =
                std::find(row.removed.begin(), row.removed.end(), spec.name) != row.removed.end();
            EXPECT_EQ(fs::exists(folder / spec.name), !gone) << spec.name;
        }
        fs::remove_all(folder);
    }
}

TEST(LogMaintenance, HiddenItemsFoldersAndLinksAreNeitherRemovedNorCounted) {
    const fs::path folder = test::makeTempDir("logs");
    // Both too old and far over the limit of 1000 bytes used below, so counting it would force
    // removals and the age rule would take it.
    makeFile(folder, {".hidden.log", 10 * 86400, 50'000'000});
    fs::create_directory(folder / "old-folder.log");
    makeFile(folder, {"target-outside", 10, 1});
    const fs::path outside = test::makeTempDir("outside");
    makeFile(outside, {"precious.log", 10 * 86400, 10});
    // The link's target is ten days old. Following the link would make it look due for removal.
    fs::create_symlink(outside / "precious.log", folder / "link.log");
    makeFile(folder, {"small.log", 10, 100});

    // No names are exempt here, so what stays is spared for what it is. The two plain files add up
    // to 101 bytes, well within the limit.
    const auto removed = LogMaintenance::sweep(folder, kNow, 86400, 1000, {});
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(fs::exists(folder / ".hidden.log"));
    EXPECT_TRUE(fs::exists(outside / "precious.log"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.log"));
}

TEST(LogMaintenance, EqualDatesGoInListingOrderAndAMissingFolderIsNothing) {
    const fs::path folder = test::makeTempDir("logs");
    for (const char* name : {"p.log", "q.log", "r.log"})
        makeFile(folder, {name, 100, 400});
    // Directory order is unspecified, so it is recorded before the sweep rather than assumed to be
    // alphabetical.
    std::vector<std::string> listing;
    for (const auto& entry : fs::directory_iterator(folder))
        listing.push_back(entry.path().filename().string());

    const auto removed = LogMaintenance::sweep(folder, kNow, 86400, 500, {});
    // Three files of 400 bytes make 1200. Removing the first leaves 800, removing the second
    // leaves 400, which is within 500, so the third stays.
    EXPECT_EQ(names(removed), (std::vector<std::string>{listing[0], listing[1]}));

    // A missing folder gives an empty result instead of an exception, even with a limit of 0.
    EXPECT_TRUE(LogMaintenance::sweep(folder / "missing", kNow, 86400, 0, {}).empty());
}

TEST(LogMaintenance, DevToolSweepsTheLogFolderAndNamesWhatWent) {
    const fs::path logs = LogMaintenance::logDirectory();
    fs::create_directories(logs);
    // The tool takes no fixed time, so the ages must hold against the real clock. makeFile
    // computes kNow minus the age; with an age of fixedNow - now + 2 days that comes to now - 2
    // days.
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    const double fixedNow = std::chrono::duration<double>(kNow.time_since_epoch()).count();
    // makeFile counts ages back from kNow; shift them to the real clock.
    makeFile(logs, {"analytics.1.log", fixedNow - now + 2 * 86400, 10});
    makeFile(logs, {"crash.log", fixedNow - now + 2 * 86400, 10});
    makeFile(logs, {"analytics.log", fixedNow - now + 60, 10});

    const auto result = test::runProgram({test::devTool().string(), "diag", "sweep"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // crash.log is just as old but exempt from the age rule, and the small total gives the size
    // rule nothing to do.
    EXPECT_EQ(result.out, "analytics.1.log\n");
    EXPECT_TRUE(fs::exists(logs / "crash.log"));
    EXPECT_TRUE(fs::exists(logs / "analytics.log"));
}

} // namespace
} // namespace movlark
