/*
 * Exercises the recordings library against real files, a real preferences store and real
 * notifications. Tests write GIFs and movies into temporary folders, then create, commit, prune or
 * remove entries and look at the stored list, the cache folder, the thumbnails and the sidecar
 * that GIFLibraryStore reads. The list is kept newest first, so index 0 is the entry made last.
 * The rule behind many of the tests is that a file is deleted only if the library owns it and the
 * list without it has been saved. The fixture counts change notifications, which tells a test how
 * often the library announced a change.
 */
#include "Library/GIFHistoryManager.hpp"

#include "Shell/NotificationCenter.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Library/Bookmark.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "LibraryTestFiles.hpp"
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/SettingsNotification.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using GIFHistoryManager::loadEntries;

// While it lives, no file can grow past a few bytes, so every preferences write fails while
// reads still work (a file size limit binds root too, unlike permissions).
class FailingWrites {
public:
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring the
    // signal first turns such a write into an ordinary error that the code under test can handle.
    FailingWrites() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved limits so that the hard limit stays as it was; lowering it too
        // would keep an unprivileged process from raising the soft limit again.
        rlimit tiny = saved_;
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    // Undoes the constructor in reverse: the limit is lifted before the signal handler returns, so
    // a write in between cannot end the process.
    ~FailingWrites() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // The limit and the handler belong to the whole process, so a copy would restore them a second
    // time, at the wrong moment.
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Uses lstat, so a link is described itself and not its target. A failure is recorded with EXPECT
// because ASSERT cannot be used in a function that returns a value; the caller then gets a zeroed
// struct.
struct stat fileStatus(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}


// Gives each test the default cache directory, a folder for files that are the user's own, and a
// running count of library notifications.
class LibraryStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The override is process-wide, so one set earlier would otherwise carry over into this
        // test.
        GIFHistoryManager::setCacheDirectoryOverride(std::nullopt);
        observation_ = NotificationCenter::defaultCenter().addObserver(
            std::string(SettingsNotification::gifHistoryChanged), nullptr, [this] { ++posts; });
        userFolder = makeTempDir("user");
    }

    // A missing key reads as no bytes, the same as an empty value; where the difference matters, a
    // test asks contains instead.
    std::vector<uint8_t> storedBytes(const char* key = GIFHistoryManager::kDefaultsKey) {
        return PreferencesStore::standard().bytes(key).value_or(std::vector<uint8_t>{});
    }

    // Writes straight to the preferences, past the manager, so a test can plant a damaged list
    // that the manager itself would not write.
    void storeText(const std::string& text) {
        PreferencesStore::standard().setBytes(GIFHistoryManager::kDefaultsKey,
                                              std::vector<uint8_t>(text.begin(), text.end()));
    }

    // A file in the Recordings folder, as a committed capture would be.
    std::filesystem::path cacheFile(const std::string& name) {
        std::filesystem::create_directories(GIFHistoryManager::cacheDirectory());
        return writeLibraryGIF(GIFHistoryManager::cacheDirectory() / name, 1);
    }

    // Tests set this back to 0 after their preparation, so that the count covers only the step
    // they examine.
    int posts = 0;
    std::filesystem::path userFolder;

private:
    NotificationCenter::Observation observation_;
};

TEST_F(LibraryStore, GIFAndMovieEntriesCarryTheirMetadata) {
    const auto gif = writeLibraryGIF(userFolder / "ten.gif", 10, 64, 48, 10);
    const auto movie = writeLibraryMovie(userFolder / "clip.mp4");
    const std::optional<std::string> gifID = GIFHistoryManager::createEntry(gif, true);
    const std::optional<std::string> movieID = GIFHistoryManager::createEntry(movie, false);
    ASSERT_TRUE(gifID);
    ASSERT_TRUE(movieID);
    EXPECT_EQ(posts, 2);

    // An ordered parse keeps the members as stored; the plain JSON type would sort the keys and
    // make the order checks below meaningless.
    const auto stored = nlohmann::ordered_json::parse(storedBytes());
    ASSERT_EQ(stored.size(), 2u);
    std::vector<std::string> movieKeys, gifKeys;
    // The movie was added second and new entries go to the front, so it is at index 0 and the GIF
    // at index 1.
    for (const auto& [key, value] : stored[0].items()) movieKeys.push_back(key);
    for (const auto& [key, value] : stored[1].items()) gifKeys.push_back(key);
    EXPECT_EQ(movieKeys, (std::vector<std::string>{"id", "filename", "createdAt", "bookmarkData", "fileSize",
                                                   "duration", "pixelWidth", "pixelHeight"}));
    EXPECT_EQ(gifKeys, (std::vector<std::string>{"id", "filename", "createdAt", "bookmarkData", "fileSize",
                                                 "duration", "pixelWidth", "pixelHeight"}));
    EXPECT_EQ(stored[1]["filename"], "ten.gif");
    // Ten frames of 10 hundredths of a second make 1.0 s.
    EXPECT_DOUBLE_EQ(stored[1]["duration"].get<double>(), 1.0);
    EXPECT_EQ(stored[1]["pixelWidth"], 64);
    EXPECT_EQ(stored[1]["pixelHeight"], 48);
    EXPECT_EQ(stored[1]["fileSize"], static_cast<int64_t>(std::filesystem::file_size(gif)));

    const auto entries = loadEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, *movieID);
    EXPECT_EQ(entries[1].id, *gifID);
    EXPECT_EQ(GIFHistoryManager::resolveURL(entries[0]), movie);
    EXPECT_EQ(GIFHistoryManager::resolveURL(entries[1]), gif);
}

TEST_F(LibraryStore, DurationSumsGIFDelaysWithoutAMinimum) {
    struct Row {
        int frames;
        int delayCentiseconds;
        std::optional<double> duration;
    };
    // 4 frames × 0.01 s = 0.04 s, which would come out larger if short delays were raised to a
    // minimum. A sum of zero means no duration at all, not a duration of 0.
    for (const Row& row : {Row{3, 0, std::nullopt}, Row{4, 1, 0.04}, Row{1, 250, 2.5}}) {
        SCOPED_TRACE(std::to_string(row.frames) + " frames of " + std::to_string(row.delayCentiseconds));
        const auto file = writeLibraryGIF(userFolder / "d.gif", row.frames, 8, 8, row.delayCentiseconds);
        const auto [duration, width, height] = GIFHistoryManager::readMetadata(file);
        ASSERT_EQ(duration.has_value(), row.duration.has_value());
        if (duration) {
            EXPECT_NEAR(*duration, *row.duration, 1e-9);
        }
        EXPECT_EQ(width, 8);
        EXPECT_EQ(height, 8);
    }
}

// Animated WebP and APNG recordings carry their length too, from their own frame times.
TEST_F(LibraryStore, DurationOfWebPAndAPNGIsTheSumOfTheirFrameTimes) {
    struct Row {
        const char* name;
        std::function<std::unique_ptr<AnimationMuxer>(std::shared_ptr<ByteSink>)> make;
    } rows[] = {
        {"clip.webp", [](auto sink) { return std::make_unique<WebPMuxerAdapter>(sink, 0); }},
        {"clip.png", [](auto sink) { return std::make_unique<APNGMuxer>(sink, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The muxer writes into this sink, and the test keeps its own handle to it to read the
        // finished bytes.
        auto sink = std::make_shared<MemoryByteSink>();
        auto muxer = row.make(sink);
        // Four frames of 0.5 s: red and blue in turn.
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> pixels(40 * 30 * 4, 0);
            for (std::size_t p = 0; p < pixels.size(); p += 4) {
                // Even frames set byte 2 and odd frames byte 0, which makes red and blue in
                // blue-green-red-alpha order; byte 3 makes the pixel opaque.
                pixels[p + (i % 2 == 0 ? 2 : 0)] = 255;
                pixels[p + 3] = 255;
            }
            muxer->append(Image::adopt(40, 30, std::move(pixels)), 0.5);
        }
        // The file is complete only after finish, so the sink must not be read before it.
        muxer->finish();
        const auto file = userFolder / row.name;
        writeFileBytes(file, sink->data());

        ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
        const auto entries = loadEntries();
        ASSERT_FALSE(entries.empty());
        ASSERT_TRUE(entries.front().duration.has_value());
        // 4 frames × 0.5 s = 2.0 s.
        EXPECT_NEAR(*entries.front().duration, 2.0, 1e-9);
        EXPECT_EQ(entries.front().pixelWidth, 40);
        EXPECT_EQ(entries.front().pixelHeight, 30);
    }
}

TEST_F(LibraryStore, AMissingFileMakesNoEntryAndSaysWhy) {
    LogCapture log;
    EXPECT_FALSE(GIFHistoryManager::createEntry(userFolder / "gone.gif", true));
    EXPECT_TRUE(log.containsSubstring("Movlark: Failed to create bookmark for history entry: "));
    EXPECT_TRUE(loadEntries().empty());
    // With nothing stored there is nothing to announce, so a failed creation must not notify.
    EXPECT_EQ(posts, 0);
}

// A movie's entry has its length and picture size from the container, as the library's cells
// show them for every other recording.
TEST_F(LibraryStore, AMovieEntryCarriesItsLengthAndSize) {
    std::vector<ProcessedFrame> frames;
    // 12 frames of 0.25 s make 3.0 s, matching the rate of 4 frames a second given to the encoder.
    // The check below allows 0.05 s, looser than for GIFs, whose delays are exact hundredths.
    for (int i = 0; i < 12; ++i) frames.push_back({solidBGRA(64, 48, {0, 0, 255, 255}), 0.25, {}});
    const auto movie = userFolder / "clip.mp4";
    ASSERT_TRUE(VideoEncoder::encode(frames, 4, {}, movie));

    ASSERT_TRUE(GIFHistoryManager::createEntry(movie, true));
    const auto entries = loadEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries.front().duration.has_value());
    EXPECT_NEAR(*entries.front().duration, 3.0, 0.05);
    EXPECT_EQ(entries.front().pixelWidth, 64);
    EXPECT_EQ(entries.front().pixelHeight, 48);
}

// Only regular files join the library (a link is followed): a pipe, an endless device or a
// folder would be nothing any reader could open. A large sparse file is a file like any other:
// a movie padded to 2 GiB opens as the movie it starts with.
TEST_F(LibraryStore, OnlyRegularFilesBecomeEntries) {
    // Opening a pipe for reading blocks while nobody writes to it, so a hang in this test points
    // to a file that was opened before its kind was checked.
    ASSERT_EQ(::mkfifo((userFolder / "pipe.gif").c_str(), 0600), 0);
    // The link is judged by its target, here a device, just as link.gif below is accepted because
    // its target is a regular file.
    std::filesystem::create_symlink("/dev/zero", userFolder / "zero.gif");
    std::filesystem::create_directory(userFolder / "folder.gif");
    const auto gif = writeLibraryGIF(userFolder / "real.gif", 2);
    std::filesystem::create_symlink(gif, userFolder / "link.gif");
    const auto sparse = writeLibraryMovie(userFolder / "sparse.mp4");
    // Extends the file with a hole, so it reports 2 GiB while taking hardly any disk space. The
    // size, 2147483648, is one more than a signed 32-bit integer can hold, hence the 64-bit types
    // here and in the check.
    ASSERT_EQ(::truncate(sparse.c_str(), off_t{2} << 30), 0);
    struct Row {
        const char* name;
        bool accepted;
    };
    const Row rows[] = {
        {"pipe.gif", false}, {"zero.gif", false}, {"folder.gif", false},
        {"real.gif", true},  {"link.gif", true},  {"sparse.mp4", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The accepted rows pile up in one library, so each row is measured against the count just
        // before it.
        const std::size_t before = loadEntries().size();
        EXPECT_EQ(GIFHistoryManager::createEntry(userFolder / row.name, true).has_value(), row.accepted);
        EXPECT_EQ(loadEntries().size(), before + (row.accepted ? 1 : 0));
        if (!row.accepted)
            EXPECT_TRUE(log.containsSubstring("Movlark: Not adding " + (userFolder / row.name).string() +
                                              " to the library: not a regular file"));
    }
    const auto entries = loadEntries();
    ASSERT_FALSE(entries.empty());
    // The last accepted row is the newest entry, so it stands at the front.
    EXPECT_EQ(entries.front().filename, "sparse.mp4");
    EXPECT_EQ(entries.front().fileSize, int64_t{2} << 30);
    EXPECT_TRUE(entries.front().pixelWidth) << "the movie it starts with is read";
}

TEST_F(LibraryStore, The51stEntryPushesOutTheOldestDeletingOnlyCacheOwnedFiles) {
    const auto owned = cacheFile("owned.gif");
    const auto user = writeLibraryGIF(userFolder / "user.gif", 1);
    ASSERT_TRUE(GIFHistoryManager::createEntry(owned, true));
    ASSERT_TRUE(GIFHistoryManager::createEntry(user, true));
    // Newest first: firstTwo[0] is the user's file and firstTwo[1] the cache-owned one, which is
    // the oldest and leaves first.
    const auto firstTwo = loadEntries();
    for (const auto& entry : firstTwo) writeThumbnail(entry.id);
    const auto filler = writeLibraryGIF(userFolder / "filler.gif", 1);
    // 2 + 48 = 50 fills the library exactly to its limit, so nothing has been pushed out yet. The
    // same file may be entered many times, which spares the test 48 separate ones.
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(GIFHistoryManager::createEntry(filler, false));
    EXPECT_EQ(loadEntries().size(), 50u);
    EXPECT_TRUE(std::filesystem::exists(owned));

    // Entry 51 pushes out the cache-owned file's entry, and the file and its thumbnail go with it.
    ASSERT_TRUE(GIFHistoryManager::createEntry(filler, false));
    EXPECT_FALSE(std::filesystem::exists(owned)) << "the oldest entry's file was the library's own";
    EXPECT_FALSE(std::filesystem::exists(ThumbnailExtractor::cachedPath(firstTwo[1].id)));
    EXPECT_TRUE(std::filesystem::exists(ThumbnailExtractor::cachedPath(firstTwo[0].id)));

    // One more pushes out the user's entry: its thumbnail was made by the library and goes, while
    // the file stays.
    ASSERT_TRUE(GIFHistoryManager::createEntry(filler, false));
    EXPECT_TRUE(std::filesystem::exists(user)) << "a file of the user's is never deleted";
    EXPECT_FALSE(std::filesystem::exists(ThumbnailExtractor::cachedPath(firstTwo[0].id)));
    const auto entries = loadEntries();
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [&](const auto& e) {
        return e.id == firstTwo[0].id || e.id == firstTwo[1].id;
    }));
}

TEST_F(LibraryStore, CacheOwnershipFollowsLinksAndNeedsAStrictlyInnerPath) {
    const auto root = GIFHistoryManager::cacheDirectory();
    std::filesystem::create_directories(root);
    const auto inside = cacheFile("in.gif");
    // The folder's name begins with that of the cache folder, so a plain comparison of leading
    // text would wrongly count this file as inside.
    const auto sibling = root.parent_path() / "RecordingsOld" / "x.gif";
    std::filesystem::create_directories(sibling.parent_path());
    writeTextFile(sibling, "x");
    const auto link = userFolder / "link.gif";
    std::filesystem::create_symlink(inside, link);
    const auto linkedFolder = userFolder / "cache-link";
    std::filesystem::create_directory_symlink(root, linkedFolder);
    struct Row {
        std::filesystem::path path;
        bool owned;
    };
    // The three owned rows are different routes to the same in.gif. The root itself is not owned,
    // with or without a trailing slash, or else removing an entry could take the whole folder. The
    // path through \"..\" starts with the root's text but leads out of it.
    for (const Row& row : {Row{inside, true}, Row{link, true}, Row{linkedFolder / "in.gif", true},
                           Row{root, false}, Row{root / "", false}, Row{sibling, false},
                           Row{root / ".." / "Recordings2" / "y.gif", false}, Row{userFolder / "z.gif", false}}) {
        SCOPED_TRACE(row.path);
        // The answer carries the resolved path and not just a yes, so a caller that deletes acts
        // on the real file and not on a link to it.
        const std::optional<std::filesystem::path> owned = GIFHistoryManager::isCacheOwned(row.path);
        EXPECT_EQ(owned.has_value(), row.owned);
        if (owned) {
            EXPECT_EQ(*owned, std::filesystem::canonical(inside)) << "the file itself, links resolved";
        }
    }
}

// The entry names the user's link; what the library owns, and deletes, is the file it points at.
TEST_F(LibraryStore, RemovingAnEntryForALinkIntoTheCacheDeletesTheCacheFileNotTheLink) {
    const auto owned = cacheFile("owned.gif");
    const auto link = userFolder / "link.gif";
    std::filesystem::create_symlink(owned, link);
    ASSERT_TRUE(GIFHistoryManager::createEntry(link, true));
    GIFHistoryManager::removeEntry(loadEntries()[0].id);
    EXPECT_TRUE(loadEntries().empty());
    EXPECT_FALSE(std::filesystem::exists(owned)) << "the library's own copy is deleted";
    // The link now points at nothing, and a plain exists follows links and would answer no; only
    // symlink_status can see that the link itself remains.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link))) << "the user's link stays";
}

// A list that could not be saved still names its files: nothing it names may be deleted.
TEST_F(LibraryStore, AFailedSaveDeletesNoFileOrThumbnail) {
    const auto owned = cacheFile("owned.gif");
    ASSERT_TRUE(GIFHistoryManager::createEntry(owned, true));
    const std::string oldest = loadEntries()[0].id;
    const auto thumbnail = writeThumbnail(oldest);
    const auto filler = writeLibraryGIF(userFolder / "filler.gif", 1);
    // 1 + 49 = 50, so the library is full with the owned file's entry as the oldest, next in line
    // to be pushed out.
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(GIFHistoryManager::createEntry(filler, false));
    const std::vector<uint8_t> before = storedBytes();
    posts = 0;
    {
        // The limit lasts only to the end of this block, so the checks after it run under normal
        // conditions.
        FailingWrites failing;
        LogCapture log;
        EXPECT_FALSE(GIFHistoryManager::createEntry(filler, false)) << "the 51st entry, trimming the oldest";
        // The second way to lose the oldest entry: asked for directly, after the trim has failed.
        // In both cases the file and thumbnail must outlast a save that did not happen.
        GIFHistoryManager::removeEntry(oldest);
    }
    EXPECT_EQ(storedBytes(), before);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(std::filesystem::exists(owned)) << "the stored list still names it";
    EXPECT_TRUE(std::filesystem::exists(thumbnail));
    const auto entries = loadEntries();
    ASSERT_EQ(entries.size(), 50u);
    // New entries go to the front, so the oldest is at the back, still there and still resolving
    // to its file.
    EXPECT_EQ(entries.back().id, oldest);
    EXPECT_EQ(GIFHistoryManager::resolveURL(entries.back()), owned);
}

TEST_F(LibraryStore, OneBadObjectIsSkippedLoggedAndBackedUpBeforeTheSaveThatDropsIt) {
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"})
        ASSERT_TRUE(GIFHistoryManager::createEntry(writeLibraryGIF(userFolder / name, 1), true));
    auto array = nlohmann::ordered_json::parse(storedBytes());
    // Entry 1 is c.gif, since the last added comes first. Its path is taken while the entry still
    // reads, because once damaged it no longer loads.
    const auto keptFile = GIFHistoryManager::resolveURL(loadEntries()[1]);
    array[1].erase("fileSize");
    // Kept as text because the backup is later compared with it byte for byte.
    const std::string damaged = array.dump();
    storeText(damaged);

    {
        LogCapture log;
        EXPECT_EQ(loadEntries().size(), 3u);
        EXPECT_TRUE(log.contains("Movlark: skipped 1 unreadable library entries"));
    }
    EXPECT_FALSE(PreferencesStore::standard().contains(GIFHistoryManager::kBackupKey)) << "loading changes nothing";

    ASSERT_TRUE(GIFHistoryManager::createEntry(writeLibraryGIF(userFolder / "e.gif", 1), true));
    // The backup must be the complete former value, with the good entries too, and not just the
    // object that failed to read.
    const auto backup = storedBytes(GIFHistoryManager::kBackupKey);
    EXPECT_EQ(std::string(backup.begin(), backup.end()), damaged);
    EXPECT_EQ(loadEntries().size(), 4u) << "the three that read survive the save, with the new one";
    EXPECT_TRUE(std::filesystem::exists(*keptFile)) << "the skipped entry's file stays";
    EXPECT_EQ(GIFLibraryStore::load().size(), 4u);

    // Once the damaged value is gone, later saves leave the backup alone.
    GIFHistoryManager::removeEntry(loadEntries()[0].id);
    // The removal saved a list that reads without errors; backing that up as well would overwrite
    // the only copy of the damaged entry.
    const auto later = storedBytes(GIFHistoryManager::kBackupKey);
    EXPECT_EQ(std::string(later.begin(), later.end()), damaged);
}

TEST_F(LibraryStore, AnUnreadableValueReadsEmptyAndIsBackedUpBeforeItIsReplaced) {
    storeText("{not json");
    EXPECT_TRUE(loadEntries().empty());
    ASSERT_TRUE(GIFHistoryManager::createEntry(writeLibraryGIF(userFolder / "a.gif", 1), true));
    // The planted text is not JSON, so the backup can match it only if the raw bytes were copied
    // and not parsed and written again.
    const auto backup = storedBytes(GIFHistoryManager::kBackupKey);
    EXPECT_EQ(std::string(backup.begin(), backup.end()), "{not json");
    EXPECT_EQ(loadEntries().size(), 1u);
}

TEST_F(LibraryStore, CommitMovesTheCaptureInWithoutEverReplacingAFile) {
    const auto temporary = makeTempDir("tmp");
    const auto capture = writeLibraryGIF(temporary / "movlark-1.gif", 2);
    const auto committed = GIFHistoryManager::commitEphemeralCapture(capture);
    ASSERT_TRUE(committed);
    EXPECT_EQ(*committed, GIFHistoryManager::cacheDirectory() / "movlark-1.gif");
    EXPECT_FALSE(std::filesystem::exists(capture));
    ASSERT_EQ(loadEntries().size(), 1u);
    EXPECT_EQ(GIFHistoryManager::resolveURL(loadEntries()[0]), committed);
    const auto committedBytes = readFileBytes(*committed);

    // The same name again: refused, logged, nothing moved or added, no part file left.
    const auto again = writeLibraryGIF(temporary / "movlark-1.gif", 3);
    LogCapture log;
    EXPECT_EQ(GIFHistoryManager::commitEphemeralCapture(again), std::nullopt);
    EXPECT_TRUE(log.containsSubstring("Movlark: failed to commit ephemeral capture to cache: "));
    EXPECT_TRUE(std::filesystem::exists(again));
    EXPECT_EQ(readFileBytes(*committed), committedBytes);
    EXPECT_EQ(loadEntries().size(), 1u);
    // Listing the whole folder also catches a partial copy left under some other name.
    EXPECT_EQ(fileNames(GIFHistoryManager::cacheDirectory()), std::vector<std::string>{"movlark-1.gif"});
}

// A capture that a crashed run may have committed in part or whole is in the library once: each
// state a commit can be cut short in (nothing done; moved in without an entry; copied in across
// file systems without an entry; copied in with its entry, the source not yet removed; done) ends
// with one entry for the library's file and nothing left at the source.
TEST_F(LibraryStore, ACaptureCommittedOnceIsInTheLibraryOnceWhereverTheCommitStopped) {
    const auto temporary = makeTempDir("tmp");
    // The three flags in the middle describe the state a commit was cut short in: whether the file
    // is at the source, whether it is in the cache, and whether it has an entry. The last one says
    // whether the retry should report that it added an entry.
    struct Row {
        const char* name;
        bool atSource;
        bool inCache;
        bool entry;
        bool added;
    };
    const Row rows[] = {
        {"not committed", true, false, false, true},
        {"moved in, no entry", false, true, false, true},
        {"copied in, no entry", true, true, false, true},
        {"copied in with its entry", true, true, true, false},
        {"committed", false, true, true, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "capture-" + std::to_string(++index) + ".gif";
        const auto source = temporary / name;
        const auto cached = GIFHistoryManager::cacheDirectory() / name;
        // Every row starts from a written source; the steps below copy it, enter it or remove it
        // until the row's state is reached.
        writeLibraryGIF(source, 2);
        const std::size_t before = loadEntries().size();
        if (row.inCache) {
            std::filesystem::create_directories(cached.parent_path());
            std::filesystem::copy_file(source, cached);
            if (row.entry) ASSERT_TRUE(GIFHistoryManager::createEntry(cached, true));
            if (!row.atSource) std::filesystem::remove(source);
        }
        // Counted again, after the setup, because one may already have added the entry. For a file
        // copied in with its entry, before is n and entriesBefore is n + 1, and the commit must
        // leave it at n + 1.
        const std::size_t entriesBefore = loadEntries().size();
        const auto commit = GIFHistoryManager::commitCaptureOnce(source);
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->path, cached);
        EXPECT_EQ(commit->added, row.added);
        EXPECT_EQ(loadEntries().size(), before + 1);
        EXPECT_EQ(loadEntries().size(), entriesBefore + (row.added ? 1 : 0));
        EXPECT_EQ(GIFHistoryManager::resolveURL(loadEntries()[0]), cached);
        EXPECT_FALSE(std::filesystem::exists(source));
        // The source is gone by now, so the file must be recognised by its copy in the cache and
        // its entry.
        const auto again = GIFHistoryManager::commitCaptureOnce(source);
        ASSERT_TRUE(again) << "a second start lost it";
        EXPECT_FALSE(again->added) << "added twice";
    }
    // Neither at the source nor in the cache: there is nothing to commit, and the answer is empty
    // instead of an entry without a file.
    EXPECT_EQ(GIFHistoryManager::commitCaptureOnce(temporary / "never-made.gif"), std::nullopt);
}

// A capture is private: the library's file is the user's alone whether it was renamed in (same
// file system: the very file, no copy) or copied from another file system, and so is the folder.
TEST_F(LibraryStore, ACommittedCaptureStaysPrivateAndIsRenamedWhenItCanBe) {
    // /dev/shm is a file system of its own in memory. A rename cannot cross file systems, so a
    // capture there has to be copied.
    SharedMemoryFolder shared;
    ASSERT_FALSE(shared.path.empty()) << "no /dev/shm";
    struct Row {
        const char* name;
        std::filesystem::path folder;
        bool sameFileSystem;
    };
    const Row rows[] = {{"same file system", makeTempDir("tmp"), true},
                        {"another file system", shared.path, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto capture = writeLibraryGIF(row.folder / (std::string(row.name) + ".gif"), 2);
        ASSERT_EQ(::chmod(capture.c_str(), 0600), 0);
        // The bytes, and the status on the next line, are taken first because the commit removes
        // the source.
        const std::vector<uint8_t> bytes = readFileBytes(capture);
        const struct stat source = fileStatus(capture);
        const auto committed = GIFHistoryManager::commitEphemeralCapture(capture);
        ASSERT_TRUE(committed);
        EXPECT_FALSE(std::filesystem::exists(capture));
        EXPECT_EQ(readFileBytes(*committed), bytes);
        const struct stat result = fileStatus(*committed);
        // The mask drops the file type bits and keeps the permissions, so 0600 means that only the
        // owner can read or write.
        EXPECT_EQ(result.st_mode & 07777, 0600u);
        EXPECT_EQ(fileStatus(GIFHistoryManager::cacheDirectory()).st_mode & 07777, 0700u);
        // A rename keeps the inode, while a copy gets a new one. The device is compared too, since
        // inode numbers are unique only within one file system.
        EXPECT_EQ(source.st_ino == result.st_ino && source.st_dev == result.st_dev, row.sameFileSystem);
        EXPECT_EQ(GIFHistoryManager::resolveURL(loadEntries()[0]), committed);
    }
    EXPECT_EQ(fileNames(GIFHistoryManager::cacheDirectory()),
              (std::vector<std::string>{"another file system.gif", "same file system.gif"}));
}

TEST_F(LibraryStore, ACommitWhoseEntryCannotBeStoredKeepsTheSourceAndLeavesNoCopy) {
    const auto capture = writeLibraryGIF(makeTempDir("tmp") / "movlark-2.gif", 2);
    // A file where the preferences folder belongs: nothing can be stored.
    std::filesystem::remove_all(PreferencesStore::folder());
    // A folder cannot be created where a file has its name, so each save fails, for root as well.
    writeTextFile(PreferencesStore::folder(), "in the way");
    LogCapture log;
    EXPECT_EQ(GIFHistoryManager::commitEphemeralCapture(capture), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(capture));
    // A copy left here without an entry would belong to the library without being listed in it,
    // while the user's capture is still at the source.
    EXPECT_TRUE(fileNames(GIFHistoryManager::cacheDirectory()).empty());
    EXPECT_TRUE(log.containsSubstring("Movlark: failed to commit ephemeral capture to cache: "));
}

TEST_F(LibraryStore, RemoveDeletesCacheOwnedFilesAndThumbnailsAndAlwaysNotifies) {
    const auto owned = cacheFile("owned.gif");
    const auto user = writeLibraryGIF(userFolder / "user.gif", 1);
    ASSERT_TRUE(GIFHistoryManager::createEntry(owned, true));
    ASSERT_TRUE(GIFHistoryManager::createEntry(user, true));
    const auto entries = loadEntries();
    for (const auto& entry : entries) writeThumbnail(entry.id);
    posts = 0;

    // entries[0] is the user's file and entries[1] the cache-owned one, so the two removals differ
    // only in whether the file itself is deleted.
    GIFHistoryManager::removeEntry(entries[0].id);
    GIFHistoryManager::removeEntry(entries[1].id);
    EXPECT_TRUE(std::filesystem::exists(user));
    EXPECT_FALSE(std::filesystem::exists(owned));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailExtractor::cachedPath(entries[0].id)));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailExtractor::cachedPath(entries[1].id)));
    EXPECT_TRUE(loadEntries().empty());
    EXPECT_EQ(posts, 2);

    // The inode is how the test notices a write: a save that puts a new file in place of the old
    // one changes it.
    const auto version = fileStatus(PreferencesStore::standard().path());
    GIFHistoryManager::removeEntry("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(posts, 3) << "an unknown id still notifies";
    EXPECT_EQ(fileStatus(PreferencesStore::standard().path()).st_ino, version.st_ino) << "but writes nothing";
}

TEST_F(LibraryStore, AStaleBookmarkIsRenewedAndSaved) {
    const auto file = writeLibraryGIF(userFolder / "replaced.gif", 1);
    ASSERT_TRUE(GIFHistoryManager::createEntry(file, false));
    // This copy keeps the old bookmark, so it still shows the state before the renewal even after
    // the stored list has changed.
    const auto before = loadEntries()[0];
    // A save that replaces the file: a new inode at the same path.
    const auto replacement = writeLibraryGIF(userFolder / "new.gif", 2);
    // The path now leads to another inode than the one bookmarked, so the bookmark still finds a
    // file but counts as stale.
    std::filesystem::rename(replacement, file);
    ASSERT_TRUE(Bookmark::resolve(before.bookmarkData)->isStale);
    posts = 0;

    // Resolving is not a mere read here: it finds the file by its path and saves a new bookmark in
    // the stored entry with the same id. The copy passed in stays as it was, so the test loads the
    // list again.
    EXPECT_EQ(GIFHistoryManager::resolveURL(before), file);
    EXPECT_EQ(posts, 1);
    const auto after = loadEntries()[0];
    EXPECT_EQ(after.id, before.id);
    EXPECT_NE(after.bookmarkData, before.bookmarkData);
    EXPECT_FALSE(Bookmark::resolve(after.bookmarkData)->isStale);
    EXPECT_EQ(GIFHistoryManager::resolveURL(after), file);
    EXPECT_EQ(posts, 1) << "a fresh bookmark saves nothing";
}

TEST_F(LibraryStore, PruneDropsEntriesWhoseFilesAreGoneAndKeepsRenewedBookmarks) {
    const auto kept = writeLibraryGIF(userFolder / "kept.gif", 1);
    const auto stale = writeLibraryGIF(userFolder / "stale.gif", 1);
    const auto gone = writeLibraryGIF(userFolder / "gone.gif", 1);
    for (const auto& file : {kept, stale, gone}) ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
    posts = 0;
    GIFHistoryManager::pruneDeletedFiles();
    EXPECT_EQ(posts, 0) << "nothing dropped, nothing saved";

    // gone.gif was added last, so its entry is at index 0.
    const std::string goneID = loadEntries()[0].id;
    writeThumbnail(goneID);
    std::filesystem::remove(gone);
    // Replaces the file behind one bookmark while another file is missing, so a single prune has
    // both an entry to drop and a bookmark to renew.
    std::filesystem::rename(writeLibraryGIF(userFolder / "tmp.gif", 2), stale);
    GIFHistoryManager::pruneDeletedFiles();

    const auto entries = loadEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].filename, "stale.gif");
    EXPECT_FALSE(Bookmark::resolve(entries[0].bookmarkData)->isStale) << "the prune's save kept the renewal";
    EXPECT_EQ(entries[1].filename, "kept.gif");
    EXPECT_FALSE(std::filesystem::exists(ThumbnailExtractor::cachedPath(goneID)));
}

// A library of ten thousand entries, as an old store may hold: it reads whole, and every write
// back keeps every entry. A prune over it is one save, whatever it finds: the entries of a file
// that is gone leave together, and the stale bookmarks of a replaced file are renewed in that
// same save rather than each in a save of its own.
TEST_F(LibraryStore, ATenThousandEntryLibraryKeepsEveryEntryThroughPrunesAndRemovals) {
    const auto kept = writeLibraryGIF(userFolder / "kept.gif", 1);
    const auto replaced = writeLibraryGIF(userFolder / "replaced.gif", 1);
    const auto gone = writeLibraryGIF(userFolder / "gone.gif", 1);
    const std::vector<GIFHistoryEntry> stored = entriesOver({kept, replaced, gone}, 10000);
    // Stores the list directly, since adding entries one at a time would trim the library to 50.
    ASSERT_TRUE(GIFHistoryManager::saveEntries(stored));
    ASSERT_EQ(loadEntries().size(), 10000u);

    std::filesystem::remove(gone);
    std::filesystem::rename(writeLibraryGIF(userFolder / "new.gif", 2), replaced);
    posts = 0;
    GIFHistoryManager::pruneDeletedFiles();
    EXPECT_EQ(posts, 1) << "one save for the whole prune";

    std::vector<GIFHistoryEntry> expected;
    // Entry i names file i % 3, and remainder 2 is the deleted one. Of 10000 entries 3333 go and
    // 6667 stay, in their old order.
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (i % 3 != 2) expected.push_back(stored[i]);
    std::vector<GIFHistoryEntry> entries = loadEntries();
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // ASSERT stops at the first mismatch; with thousands of entries, one that slipped would
        // otherwise report a failure for each one after it.
        ASSERT_EQ(entries[i].id, expected[i].id);
        ASSERT_EQ(entries[i].filename, expected[i].filename);
        ASSERT_FALSE(Bookmark::resolve(entries[i].bookmarkData)->isStale);
    }

    // Removing one from the middle must take only that one: 6666 remain, with the same entry last,
    // and the limit of 50 does not cut the list.
    GIFHistoryManager::removeEntry(expected[5000].id);
    entries = loadEntries();
    EXPECT_EQ(entries.size(), expected.size() - 1);
    EXPECT_EQ(entries.back().id, expected.back().id);
}

TEST_F(LibraryStore, TheSidecarMirrorsReachableEntriesInLibraryOrder) {
    const auto a = writeLibraryGIF(userFolder / "a.gif", 1);
    const auto b = writeLibraryGIF(userFolder / "b.gif", 1);
    ASSERT_TRUE(GIFHistoryManager::createEntry(a, true));
    ASSERT_TRUE(GIFHistoryManager::createEntry(b, true));
    std::filesystem::remove(a);
    // Deleting the file told the library nothing. This removal matches no entry, but it makes the
    // manager bring the sidecar up to date, and there a.gif is left out because it can no longer
    // be reached.
    GIFHistoryManager::removeEntry("00000000-0000-0000-0000-000000000000");

    const auto rows = GIFLibraryStore::load();
    ASSERT_EQ(rows.size(), 1u);
    const auto entry = loadEntries()[0];
    EXPECT_EQ(rows[0].filename, "b.gif");
    EXPECT_EQ(rows[0].path, b.string());
    EXPECT_EQ(rows[0].fileSize, entry.fileSize);
    // Both times are compared in seconds since 1970, with up to one second of difference allowed.
    EXPECT_NEAR(rows[0].createdAt.time_since_epoch().count(),
                std::chrono::duration<double>(entry.createdAt.time_since_epoch()).count(), 1.0);
}

TEST_F(LibraryStore, AMovedFileDropsOut) {
    const auto file = writeLibraryGIF(userFolder / "a.gif", 1);
    ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
    std::filesystem::rename(file, userFolder / "b.gif");
    // The bookmark does not follow the file to its new name, even within the same folder: with
    // nothing at the old path, the entry resolves to no file.
    EXPECT_EQ(GIFHistoryManager::resolveURL(loadEntries()[0]), std::nullopt);
}

} // namespace
} // namespace movlark::test
