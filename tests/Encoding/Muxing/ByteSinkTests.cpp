/*
 * Checks two byte sinks that take appended writes and patches over bytes already written, one
 * keeping them in memory and one producing a file. The file tests follow one life cycle:
 * construction claims a hidden part file beside the destination, write and patch change only that
 * file, and close moves it into place. Ending a sink in another way removes the part file and
 * leaves the destination as it was. Each file test works in a fresh temporary directory and
 * compares real directory listings and file contents, so leftovers show up as failures.
 */
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "MuxTestImages.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::bytesOf;
using test::readFileBytes;

// Runs `action` and returns the text of the MuxError it throws ("" when none).
template <typename F> std::string muxErrorText(F&& action) {
    try {
        action();
    } catch (const MuxError& e) {
        // The kind is checked here so that callers need to compare only the text. The check is
        // non-fatal, so the text is still returned after a mismatch. Exceptions of other types
        // pass through to the test framework.
        EXPECT_EQ(e.kind(), MuxError::Case::unexpectedLayout);
        return e.text();
    }
    return "";
}

// A patch fits when its position is not negative and position plus size is at most the offset: 2 +
// 2 = 4 fits, 3 + 2 = 5 does not. The rule holds for empty patches too, so one at 5 is refused
// although it would change nothing.
TEST(ByteSink, PatchBoundsAreTheSameForFileAndMemory) {
    struct Row {
        const char* name;
        int64_t position;
        std::vector<uint8_t> data;
        std::string error; // "" when the patch succeeds
    } rows[] = {
        {"ends exactly at the offset", 2, bytesOf({9, 9}), ""},
        {"one byte past the offset", 3, bytesOf({9, 9}), "patch of 2 bytes at 3 exceeds 4 written"},
        {"empty patch at the offset", 4, {}, ""},
        {"empty patch past the offset", 5, {}, "patch of 0 bytes at 5 exceeds 4 written"},
        {"negative position", -1, bytesOf({9}), "patch of 1 bytes at -1 exceeds 4 written"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = test::makeTempDir() / "sink.bin";
        FileByteSink file(path);
        MemoryByteSink memory;
        for (ByteSink* sink : {static_cast<ByteSink*>(&file), static_cast<ByteSink*>(&memory)}) {
            sink->write(bytesOf({1, 2, 3, 4}));
            EXPECT_EQ(muxErrorText([&] { sink->patch(row.data, row.position); }), row.error);
            // A patch leaves the offset alone whether it succeeds or is refused.
            EXPECT_EQ(sink->offset(), 4);
        }
        // The destination holds the bytes only after close, so this must come before the file is
        // read back.
        file.close();
        std::vector<uint8_t> expected = bytesOf({1, 2, 3, 4});
        // Only rows that succeed reach the copy, so the negative position never becomes an
        // iterator. The first row gives 1, 2, 9, 9; the empty patch at 4 copies nothing to the
        // end.
        if (row.error.empty()) std::copy(row.data.begin(), row.data.end(), expected.begin() + row.position);
        EXPECT_EQ(readFileBytes(path), expected);
        EXPECT_EQ(memory.data(), expected);
    }
}

TEST(FileByteSink, WritesLandAtTheOffsetAfterAPatch) {
    auto path = test::makeTempDir() / "out.bin";
    FileByteSink sink(path);
    sink.write(bytesOf({1, 2, 3}));
    sink.patch(bytesOf({7}), 0);
    // This byte must land at offset 3. If the patch left the file position behind it, at 1, the
    // result would be 7, 4, 3 instead of 7, 2, 3, 4.
    sink.write(bytesOf({4}));
    EXPECT_EQ(sink.offset(), 4);
    sink.close();
    EXPECT_EQ(readFileBytes(path), bytesOf({7, 2, 3, 4}));
}

TEST(FileByteSink, ClosedSinkRefusesWritesAndPatches) {
    auto path = test::makeTempDir() / "out.bin";
    FileByteSink sink(path);
    sink.write(bytesOf({1}));
    sink.close();
    sink.close(); // harmless
    EXPECT_EQ(muxErrorText([&] { sink.write(bytesOf({2})); }),
              "write after the sink was closed or discarded");
    EXPECT_EQ(muxErrorText([&] { sink.patch(bytesOf({2}), 0); }),
              "patch after the sink was closed or discarded");
    sink.discard(); // the file is in place: nothing to take back
    EXPECT_EQ(readFileBytes(path), bytesOf({1}));
}

// Until close() the bytes go to a hidden part file beside the destination; whatever was at the
// destination stays as it was until then, and for good when the write is not finished.
TEST(FileByteSink, AnUnfinishedWriteLeavesTheExistingFileAlone) {
    struct Row {
        const char* name;
        // Takes the pointer by reference so that a row can reset it or move it away; it may be
        // null afterwards.
        std::function<void(std::shared_ptr<FileByteSink>&)> end;
    } rows[] = {
        {"discarded", [](auto& sink) { sink->discard(); }},
        {"dropped without close", [](auto& sink) { sink.reset(); }},
        {"an exception unwinds past it",
         [](auto& sink) {
             try {
                 // Moving the only owner into the try block makes unwinding destroy the sink, with
                 // no call to close or discard.
                 auto owned = std::move(sink);
                 owned->write(bytesOf({7}));
                 throw std::runtime_error("the muxer failed");
             } catch (const std::runtime_error&) {
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto dir = test::makeTempDir();
        const auto path = dir / "movie.gif";
        test::writeFileBytes(path, bytesOf({1, 2, 3}));
        auto sink = std::make_shared<FileByteSink>(path);
        sink->write(bytesOf({9, 9, 9, 9}));
        sink->patch(bytesOf({8}), 0);

        const auto names = test::fileNames(dir);
        // Fatal, because the next line indexes the list. Index 0 is the part file because its
        // leading dot sorts before the "m" of movie.gif.
        ASSERT_EQ(names.size(), 2u);
        const std::string& part = names[0];
        EXPECT_EQ(part.rfind(".movie.gif.", 0), 0u) << part;
        EXPECT_EQ(part.size(), std::string(".movie.gif.").size() + 36 + std::string(".part").size()) << part;
        // The patched byte is already visible on disk before close, while the destination still
        // has its old content.
        EXPECT_EQ(readFileBytes(dir / part), bytesOf({8, 9, 9, 9}));
        EXPECT_EQ(readFileBytes(path), bytesOf({1, 2, 3}));

        row.end(sink);
        EXPECT_EQ(readFileBytes(path), bytesOf({1, 2, 3}));
        EXPECT_EQ(test::fileNames(dir), std::vector<std::string>{"movie.gif"});
    }
}

// close() is the commit: a rename that fails is thrown, the part file goes and the destination is
// what it was.
TEST(FileByteSink, CloseReportsAFailedRename) {
    struct Row {
        const char* name;
        // Runs between the write and close, so the sink was created successfully and only the
        // final rename can fail.
        std::function<void(const std::filesystem::path& dir)> meanwhile;
    } rows[] = {
        {"the folder was removed", [](const auto& dir) { std::filesystem::remove_all(dir); }},
        {"a folder with files took the destination's place",
         [](const auto& dir) {
             std::filesystem::create_directory(dir / "out.gif");
             // The file inside keeps the folder from being empty and later proves that the failed
             // close did not touch its contents.
             test::writeFileBytes(dir / "out.gif" / "inside", bytesOf({4}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto dir = test::makeTempDir();
        FileByteSink sink(dir / "out.gif");
        sink.write(bytesOf({1, 2}));
        row.meanwhile(dir);
        // The rename failure surfaces as a system error, not as a MuxError.
        EXPECT_THROW(sink.close(), std::system_error);
        // A failed close still ends the sink: later writes are refused just as after a successful
        // one.
        EXPECT_EQ(muxErrorText([&] { sink.write(bytesOf({2})); }),
                  "write after the sink was closed or discarded");
        // In the first row the folder itself is gone, so there is nothing to list.
        if (std::filesystem::exists(dir)) {
            EXPECT_EQ(test::fileNames(dir), std::vector<std::string>{"out.gif"});
            EXPECT_EQ(readFileBytes(dir / "out.gif" / "inside"), bytesOf({4}));
        }
    }
}

TEST(FileByteSink, CreationFailuresNameTheFile) {
    auto dir = test::makeTempDir();
    // Here the folder exists before construction, which must fail at once rather than at close.
    std::filesystem::create_directory(dir / "folder.gif");
    struct Row {
        const char* name;
        std::filesystem::path path;
        std::string error;
    } rows[] = {
        {"missing folder", dir / "missing" / "out.gif", "could not create out.gif"},
        {"a folder in the way", dir / "folder.gif", "could not create folder.gif"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The constructor alone has to throw. The message carries just the last path component,
        // not the whole path.
        EXPECT_EQ(muxErrorText([&] { FileByteSink sink(row.path); }), row.error);
    }
    EXPECT_EQ(test::fileNames(dir), std::vector<std::string>{"folder.gif"});
}

TEST(FileByteSink, ReplacesAnExistingFileAndNeverFollowsALink) {
    auto dir = test::makeTempDir();
    // Longer than the replacement, so bytes left over from the old file would show in the
    // comparison.
    test::writeFileBytes(dir / "old.gif", bytesOf({1, 2, 3, 4, 5, 6}));
    {
        // The scope ends the sink before the check, so its destructor must also leave a committed
        // file in place.
        FileByteSink sink(dir / "old.gif");
        sink.write(bytesOf({9}));
        sink.close();
    }
    EXPECT_EQ(readFileBytes(dir / "old.gif"), bytesOf({9}));

    // A link planted at the destination is replaced by the new file; its target stays untouched.
    test::writeFileBytes(dir / "victim", bytesOf({1, 2, 3}));
    std::filesystem::create_symlink(dir / "victim", dir / "out.gif");
    {
        FileByteSink sink(dir / "out.gif");
        sink.write(bytesOf({8, 8}));
        sink.close();
    }
    // Reading the file would follow a link and could not tell the two cases apart, so the link
    // itself is tested.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out.gif"));
    EXPECT_EQ(readFileBytes(dir / "out.gif"), bytesOf({8, 8}));
    EXPECT_EQ(readFileBytes(dir / "victim"), bytesOf({1, 2, 3}));
    EXPECT_EQ(test::fileNames(dir), (std::vector<std::string>{"old.gif", "out.gif", "victim"}));
}

TEST(MemoryByteSink, AcceptsWritesAndCanBeTaken) {
    MemoryByteSink sink;
    EXPECT_EQ(sink.offset(), 0);
    sink.write(bytesOf({1, 2}));
    sink.write({});
    sink.write(bytesOf({3}));
    EXPECT_EQ(sink.offset(), 3);
    // Covers bytes from two separate writes and ends exactly at the offset, 1 + 2 = 3.
    sink.patch(bytesOf({4, 5}), 1);
    EXPECT_EQ(sink.takeData(), bytesOf({1, 4, 5}));
}

} // namespace
} // namespace movlark
