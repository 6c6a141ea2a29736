/*
 * Follows encoded frames through the disk store: a DiskFrameWriter appends blobs to one private
 * file, and finalize() hands over a store that reads them back by index. The order is append, then
 * finalize() or discard(); after either, appending fails. Much of the code is about ownership of
 * the file, which passes to the store, and about failures, brought on by real means such as a
 * file-size limit, a truncated file or a blocked cache folder. Threaded tests cover appending and
 * reading in parallel, and an in-memory store is held to the same index rules as the disk one.
 */
#include "Encoding/CompressedFrameStoreError.hpp"
#include "Encoding/DiskFrameStore.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Platform/TempFolder.hpp"

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A call that returns normally is a failure too, hence the line after it. Exceptions of other
// types are not caught here and reach the test framework.
template <typename F> void expectStoreError(F&& call, CompressedFrameStoreError::Case expected) {
    try {
        call();
        ADD_FAILURE() << "no error thrown";
    } catch (const CompressedFrameStoreError& error) {
        EXPECT_EQ(error.kind(), expected) << error.what();
    }
}

TEST(DiskFrameWriter, CreatesAPrivateFrameFileInTheTemporaryFolder) {
    DiskFrameWriter writer;
    const fs::path path = writer.fileURL();
    EXPECT_EQ(path.parent_path(), TempFolder::privateFolder());
    const std::string name = path.filename().string();
    // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens. The check is fatal
    // because substr(15) below, which skips the 15-character prefix, relies on the length.
    ASSERT_EQ(name.size(), std::string("movlark-frames-").size() + 36) << name;
    EXPECT_EQ(name.rfind("movlark-frames-", 0), 0u) << name;
    EXPECT_EQ(name.substr(15).find_first_of("abcdef"), std::string::npos) << "UUID is upper-case: " << name;

    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the file would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    DiskFrameWriter second;
    EXPECT_NE(second.fileURL(), path);
    // Both writers are discarded by hand, since merely destroying them would leave their files.
    writer.discard();
    second.discard();
}

// Blobs lie back to back without header or padding; an empty blob still has its own entry.
TEST(DiskFrameWriter, StoresBlobsBackToBackWithAnIndexEntryEach) {
    DiskFrameWriter writer;
    writer.append(Bytes{1, 2, 3});
    writer.append(Bytes{});
    writer.append(Bytes{4, 5, 6, 7, 8});
    EXPECT_EQ(writer.count(), 3);
    // Read before finalize(): an append has reached the file by the time it returns.
    EXPECT_EQ(test::readFileBytes(writer.fileURL()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    auto store = writer.finalize();
    auto* disk = dynamic_cast<DiskFrameStore*>(store.get());
    ASSERT_NE(disk, nullptr);
    // Entries are offset and length. The empty blob takes no room, so it shares offset 3 with the
    // blob after it.
    EXPECT_EQ(disk->offsets(), (std::vector<FrameIndexEntry>{{0, 3}, {3, 0}, {3, 5}}));
    EXPECT_EQ(store->count(), 3);
    EXPECT_EQ(store->data(0), (Bytes{1, 2, 3}));
    EXPECT_EQ(store->data(1), Bytes{});
    EXPECT_EQ(store->data(2), (Bytes{4, 5, 6, 7, 8}));
}

// The store owns the file: releasing it deletes the file, including an empty one.
TEST(DiskFrameWriter, TheStoreDeletesTheFileWhenReleased) {
    struct Row {
        const char* name;
        std::vector<Bytes> blobs;
    };
    const Row rows[] = {{"no appends", {}}, {"two blobs", {Bytes(1000, 7), Bytes{9}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DiskFrameWriter writer;
        for (const Bytes& blob : row.blobs)
            writer.append(blob);
        const fs::path path = writer.fileURL();
        auto store = writer.finalize();
        EXPECT_EQ(store->count(), static_cast<int64_t>(row.blobs.size()));
        EXPECT_TRUE(fs::exists(path));
        // The writer is still alive here, so it is the store's release that removes the file.
        store.reset();
        EXPECT_FALSE(fs::exists(path));
    }
}

// A writer released without finalize() or discard() leaves its file for the sweep.
TEST(DiskFrameWriter, ADroppedWriterLeavesItsFile) {
    // Declared outside the block so that the path outlives the writer.
    fs::path path;
    {
        DiskFrameWriter writer;
        writer.append(Bytes{1, 2});
        path = writer.fileURL();
    }
    EXPECT_EQ(test::readFileBytes(path), (Bytes{1, 2}));
}

TEST(DiskFrameWriter, DiscardDeletesOnceAndFinalizeAfterItFails) {
    DiskFrameWriter writer;
    writer.append(Bytes{1});
    const fs::path path = writer.fileURL();
    writer.discard();
    EXPECT_FALSE(fs::exists(path));
    // A repeated discard() does nothing and does not throw.
    writer.discard();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_THROW(writer.finalize(), std::system_error);
}

TEST(DiskFrameWriter, ASecondFinalizeGivesAnotherStoreOverTheSameFile) {
    DiskFrameWriter writer;
    writer.append(Bytes{1, 2});
    auto first = writer.finalize();
    auto second = writer.finalize();
    // Both stores stay alive during the read, because releasing a store deletes the file they
    // share.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->count(), 1);
    EXPECT_EQ(second->data(0), (Bytes{1, 2}));
}

// After the writer is closed its descriptor number may belong to a file opened since. An append
// must fail without writing anything there.
TEST(DiskFrameWriter, AppendAfterCloseFailsWithoutTouchingTheOldDescriptor) {
    const std::pair<const char*, std::function<void(DiskFrameWriter&)>> rows[] = {
        {"after finalize",
         [](DiskFrameWriter& w) {
             // The store is a temporary that dies at the end of this statement, taking the file
             // with it.
             EXPECT_EQ(w.finalize()->data(0), (Bytes{1, 2, 3}));
         }},
        {"after discard", [](DiskFrameWriter& w) { w.discard(); }},
    };
    for (const auto& [name, close] : rows) {
        SCOPED_TRACE(name);
        DiskFrameWriter writer;
        writer.append(Bytes{1, 2, 3});
        close(writer);

        // Take the lowest free descriptors: on Linux the writer's old number is among them.
        const fs::path bystander = test::makeTempDir() / "bystander";
        // The descriptors are held open together, so each open() has to take the next free number
        // instead of getting the same one again.
        std::vector<UniqueFd> open;
        for (int i = 0; i < 4; ++i) {
            // All four open the same file, so one size check at the end covers whichever number
            // the writer had.
            open.emplace_back(::open(bystander.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(open.back());
        }
        try {
            writer.append(Bytes{4, 5, 6});
            ADD_FAILURE() << "append after close succeeded";
        } catch (const std::system_error& error) {
            // Had the writer used its old number, the write would have succeeded and the bystander
            // would have grown; the error has to come from the writer knowing that it is closed.
            EXPECT_EQ(error.code().value(), EBADF);
        }
        EXPECT_EQ(writer.count(), 1);
        EXPECT_EQ(fs::file_size(bystander), 0u);
    }
}

// The soft file-size limit lowered for its lifetime, with SIGXFSZ ignored: a write past it fails
// with EFBIG after writing what fits, as a full disk does with ENOSPC.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ matters because its default action ends the process before write() can
    // return EFBIG. Only the soft limit is changed: the hard one is copied as it was, so an
    // unprivileged process can raise the soft limit again. The limit holds for every file the
    // process writes, so keep the scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    // The limit goes back before the handler, so at no point is the low limit in force with the
    // signal's former handling.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another limit's life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    sighandler_t previousHandler_ = SIG_DFL;
};

// A frame that does not fit is the caller's error; the frames before it stay whole and indexed,
// the part of the frame that did fit is not kept, and writing goes on once there is room again.
TEST(DiskFrameWriter, AFullDiskFailsTheAppendAndKeepsEarlierFramesReadable) {
    DiskFrameWriter writer;
    const Bytes first(1000, 1), second(1000, 2), third(1000, 3), fourth(300, 4);
    {
        // 2500 leaves room for two frames of 1000 bytes and half of the third, so the third append
        // fails after writing 500 bytes.
        const FileSizeLimit limit(2500);
        writer.append(first);
        writer.append(second);
        try {
            writer.append(third);
            ADD_FAILURE() << "an append past the limit succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EFBIG) << error.what();
        }
        EXPECT_EQ(writer.count(), 2);
        // The file is cut back from 2500 to 2000 bytes, the end of the last indexed frame.
        EXPECT_EQ(fs::file_size(writer.fileURL()), 2000u) << "no half frame left in the file";
    }
    // The limit is gone by now. This frame must start at offset 2000; its own length and fill
    // value would expose remains of the third.
    writer.append(fourth);
    auto store = writer.finalize();
    ASSERT_EQ(store->count(), 3);
    EXPECT_EQ(store->data(0), first);
    EXPECT_EQ(store->data(1), second);
    EXPECT_EQ(store->data(2), fourth);
}

TEST(DiskFrameWriter, UnavailableWhenThePrivateFolderCannotBeMade) {
    // A plain file stands where the cache folder should be. No folder can be made beneath it even
    // by root, whom mere permissions would not stop.
    const fs::path blocker = test::makeTempDir() / "not-a-folder";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_CACHE_HOME", blocker.c_str(), 1);
    expectStoreError([] { DiskFrameWriter writer; }, CompressedFrameStoreError::Case::writerUnavailable);
}

// Appends from several threads while another reads the count: every blob lands whole, under an
// entry of its own.
TEST(DiskFrameWriter, ConcurrentAppendsKeepEveryBlobWhole) {
    DiskFrameWriter writer;
    // 4 × 50 gives 200 blobs, few enough for each to have a fill byte of its own. The byte also
    // tells the length: thread 2 at i = 7 writes 17 bytes of 107, and 10 + 107 % 50 is 17 again.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int64_t last = 0;
        while (!done) {
            const int64_t now = writer.count();
            // The count may lag behind the appends but must not go backwards.
            EXPECT_GE(now, last);
            last = now;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < kPerThread; ++i)
                writer.append(
                    Bytes(static_cast<std::size_t>(10 + i), static_cast<uint8_t>(t * kPerThread + i)));
        });
    for (auto& thread : threads)
        thread.join();
    // Set only after the appending threads have been joined, so the reader polls during all of the
    // appends.
    done = true;
    reader.join();

    auto store = writer.finalize();
    ASSERT_EQ(store->count(), kThreads * kPerThread);
    std::set<int> seen;
    for (int64_t i = 0; i < store->count(); ++i) {
        const Bytes blob = store->data(i);
        // Fatal, because the next line reads the first byte.
        ASSERT_FALSE(blob.empty());
        const int id = blob[0];
        EXPECT_EQ(blob, Bytes(static_cast<std::size_t>(10 + id % kPerThread), static_cast<uint8_t>(id)));
        seen.insert(id);
    }
    // Together with the count, 200 different ids prove that no blob was lost or stored twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(DiskFrameStore, ParallelReadersGetTheirOwnBlobs) {
    DiskFrameWriter writer;
    for (int i = 0; i < 64; ++i)
        writer.append(Bytes(static_cast<std::size_t>(100 + i), static_cast<uint8_t>(i)));
    auto store = writer.finalize();
    std::vector<std::thread> readers;
    // The threads only count mismatches; the one check is made after they have been joined.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Steps of two make threads 0 and 2 overlap on the even blobs and 1 and 3 on the odd
            // ones. Readers that moved a shared file position would get each other's bytes, and
            // the length and fill of each blob would show it.
            for (int round = 0; round < 20; ++round)
                for (int i = t; i < 64; i += 2)
                    if (store->data(i) != Bytes(static_cast<std::size_t>(100 + i), static_cast<uint8_t>(i)))
                        ++mismatches;
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches, 0);
}

// Indexes outside the store, and blobs whose bytes were cut off the file, are out of range.
TEST(CompressedFrameStore, IndexesOutsideTheStoreAreOutOfRange) {
    DiskFrameWriter writer;
    writer.append(Bytes{1, 2, 3});
    writer.append(Bytes{4, 5, 6, 7});
    const fs::path path = writer.fileURL();
    auto disk = writer.finalize();
    const InMemoryFrameStore memory({Bytes{1, 2, 3}, Bytes{4, 5, 6, 7}});

    const std::pair<const char*, const CompressedFrameStore*> stores[] = {{"disk", disk.get()},
                                                                          {"memory", &memory}};
    for (const auto& [name, each] : stores) {
        SCOPED_TRACE(name);
        // A plain local for the lambda below: capturing a structured binding is not allowed before
        // C++20.
        const CompressedFrameStore* store = each;
        EXPECT_EQ(store->count(), 2);
        EXPECT_EQ(store->data(1), (Bytes{4, 5, 6, 7}));
        // 1 << 40 catches an index narrowed to 32 bits, which would turn into 0 and be accepted.
        for (int64_t index : {int64_t{-1}, int64_t{2}, int64_t{1} << 40}) {
            SCOPED_TRACE(index);
            expectStoreError([&] { store->data(index); }, CompressedFrameStoreError::Case::indexOutOfRange);
        }
    }

    // The first blob fills bytes 0 to 2 and the second 3 to 6, so a cut at 5 leaves the first
    // whole and the second with two of its four bytes. A short read must be an error, not a
    // shorter blob.
    ASSERT_EQ(::truncate(path.c_str(), 5), 0);
    EXPECT_EQ(disk->data(0), (Bytes{1, 2, 3}));
    expectStoreError([&] { disk->data(1); }, CompressedFrameStoreError::Case::indexOutOfRange);
}

TEST(CompressedFrameStoreError, IsShownByItsCaseName) {
    EXPECT_STREQ(CompressedFrameStoreError::indexOutOfRange().what(), "indexOutOfRange");
    EXPECT_STREQ(CompressedFrameStoreError::writerUnavailable().what(), "writerUnavailable");
    // Equality goes by the case: two errors made separately are equal if their cases are.
    EXPECT_EQ(CompressedFrameStoreError::indexOutOfRange(), CompressedFrameStoreError::indexOutOfRange());
    EXPECT_FALSE(CompressedFrameStoreError::indexOutOfRange() ==
                 CompressedFrameStoreError::writerUnavailable());
}

} // namespace
} // namespace movlark
