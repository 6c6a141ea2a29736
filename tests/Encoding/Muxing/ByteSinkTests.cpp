#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "MuxTestImages.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace movlark {
namespace {

using muxtest::bytesOf;
using test::readFileBytes;

// Runs `action` and returns the text of the MuxError it throws ("" when none).
template <typename F> std::string muxErrorText(F&& action) {
    try {
        action();
    } catch (const MuxError& e) {
        EXPECT_EQ(e.kind(), MuxError::Case::unexpectedLayout);
        return e.text();
    }
    return "";
}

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
            EXPECT_EQ(sink->offset(), 4);
        }
        file.close();
        std::vector<uint8_t> expected = bytesOf({1, 2, 3, 4});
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
    EXPECT_EQ(readFileBytes(path), bytesOf({1}));
    sink.discard(); // still deletes after close
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileByteSink, DiscardDeletesAndDroppingKeepsTheFile) {
    auto dir = test::makeTempDir();
    {
        FileByteSink sink(dir / "kept.bin");
        sink.write(bytesOf({5}));
    }
    EXPECT_EQ(readFileBytes(dir / "kept.bin"), bytesOf({5}));
    FileByteSink doomed(dir / "gone.bin");
    doomed.write(bytesOf({5}));
    doomed.discard();
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.bin"));
    EXPECT_EQ(muxErrorText([&] { doomed.write(bytesOf({1})); }),
              "write after the sink was closed or discarded");
}

TEST(FileByteSink, CreationFailuresNameTheFile) {
    auto dir = test::makeTempDir();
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
        EXPECT_EQ(muxErrorText([&] { FileByteSink sink(row.path); }), row.error);
    }
}

TEST(FileByteSink, ReplacesAnExistingFileAndNeverFollowsALink) {
    auto dir = test::makeTempDir();
    test::writeFileBytes(dir / "old.gif", bytesOf({1, 2, 3, 4, 5, 6}));
    {
        FileByteSink sink(dir / "old.gif");
        sink.write(bytesOf({9}));
    }
    EXPECT_EQ(readFileBytes(dir / "old.gif"), bytesOf({9}));

    // A link planted at the destination is replaced by a new file; its target stays untouched.
    test::writeFileBytes(dir / "victim", bytesOf({1, 2, 3}));
    std::filesystem::create_symlink(dir / "victim", dir / "out.gif");
    {
        FileByteSink sink(dir / "out.gif");
        sink.write(bytesOf({8, 8}));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out.gif"));
    EXPECT_EQ(readFileBytes(dir / "out.gif"), bytesOf({8, 8}));
    EXPECT_EQ(readFileBytes(dir / "victim"), bytesOf({1, 2, 3}));
}

TEST(MemoryByteSink, AcceptsWritesAndCanBeTaken) {
    MemoryByteSink sink;
    EXPECT_EQ(sink.offset(), 0);
    sink.write(bytesOf({1, 2}));
    sink.write({});
    sink.write(bytesOf({3}));
    EXPECT_EQ(sink.offset(), 3);
    sink.patch(bytesOf({4, 5}), 1);
    EXPECT_EQ(sink.takeData(), bytesOf({1, 4, 5}));
}

} // namespace
} // namespace movlark
