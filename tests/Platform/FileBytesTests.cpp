#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Foundation/Uuid.hpp"

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <stop_token>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

TEST(FileBytes, ReadsRegularFilesWithinTheLimitOnly) {
    const fs::path folder = test::makeTempDir("bytes");
    const std::vector<uint8_t> content{'G', 'I', 'F', '8', 0, 0xFF};
    test::writeFileBytes(folder / "six", content);
    test::writeFileBytes(folder / "empty", {});
    fs::create_symlink(folder / "six", folder / "link");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Row {
        const char* name;
        fs::path path;
        std::uintmax_t limit;
        std::optional<std::vector<uint8_t>> expected;
    };
    const Row rows[] = {
        {"whole file", folder / "six", kMaxFileBytes, content},
        {"exactly at the limit", folder / "six", 6, content},
        {"one byte over the limit", folder / "six", 5, std::nullopt},
        {"an empty file is no bytes, not a failure", folder / "empty", kMaxFileBytes, std::vector<uint8_t>{}},
        {"a link is followed", folder / "link", kMaxFileBytes, content},
        {"missing", folder / "absent", kMaxFileBytes, std::nullopt},
        {"a folder", folder, kMaxFileBytes, std::nullopt},
        // Opening a pipe for reading would wait for a writer: refused before any read.
        {"a pipe", folder / "fifo", kMaxFileBytes, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readFileBytes(row.path, row.limit), row.expected);
        // The string form holds the very same bytes, a zero byte included.
        std::optional<std::string> text;
        if (row.expected) text.emplace(row.expected->begin(), row.expected->end());
        EXPECT_EQ(readFileString(row.path, row.limit), text);
    }
}

TEST(FileBytes, FailuresNameTheirCause) {
    const fs::path folder = test::makeTempDir("causes");
    test::writeFileBytes(folder / "six", {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero");
    struct Row {
        fs::path path;
        std::uintmax_t limit;
        std::error_code code;
        std::string cause;
    };
    const Row rows[] = {
        {folder / "absent", 100, std::make_error_code(std::errc::no_such_file_or_directory),
         "No such file or directory"},
        {folder, 100, FileReadErrc::notRegularFile, "not a regular file"},
        {folder / "fifo", 100, FileReadErrc::notRegularFile, "not a regular file"},
        // A link is followed, so a link to an endless device is refused as the device is.
        {folder / "zero", 100, FileReadErrc::notRegularFile, "not a regular file"},
        {folder / "six", 5, FileReadErrc::tooLarge, "larger than the 5 bytes allowed"},
        {folder / "six", 0, FileReadErrc::tooLarge, "larger than the 0 bytes allowed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string() + " " + row.cause);
        try {
            readRegularFileText(row.path, row.limit);
            ADD_FAILURE() << "read";
        } catch (const FileReadError& error) {
            EXPECT_EQ(error.code(), row.code);
            EXPECT_EQ(error.cause(), row.cause);
            EXPECT_EQ(std::string(error.what()), row.path.string() + ": " + row.cause);
        }
    }
    EXPECT_EQ(describeByteCount(std::uintmax_t{4} << 20), "4 MiB");
    EXPECT_EQ(describeByteCount(std::uintmax_t{1} << 30), "1 GiB");
    EXPECT_EQ(describeByteCount(1500), "1500 bytes");
    EXPECT_EQ(describeByteCount(1), "1 byte");

    // The head of a file, for a signature test, is read the same way.
    EXPECT_EQ(readFileHead(folder / "six", 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(readFileHead(folder / "six", 100), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(readFileHead(folder / "fifo", 4), std::nullopt);
    EXPECT_EQ(readFileHead(folder / "zero", 4), std::nullopt);
}

// The head check sees the file's first bytes, and only those; a refusal ends the read there,
// and an accepted file comes back whole, its head and the rest joined where they meet.
TEST(FileBytes, HeadCheckSeesTheFirstBytesBeforeTheRest) {
    const fs::path folder = test::makeTempDir("heads");
    std::vector<uint8_t> hundred(100);
    std::iota(hundred.begin(), hundred.end(), uint8_t{1});
    struct Row {
        const char* name;
        std::vector<uint8_t> content;
        std::size_t headSize;
    };
    const Row rows[] = {
        {"shorter than the head", {7, 8, 9}, 12},
        {"exactly the head", std::vector<uint8_t>(hundred.begin(), hundred.begin() + 12), 12},
        {"longer than the head", hundred, 12},
        {"a head of one byte", hundred, 1},
        {"empty", {}, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = folder / row.name;
        test::writeFileBytes(file, row.content);
        std::vector<uint8_t> seen;
        const std::vector<uint8_t> got =
            readRegularFile(file, kMaxFileBytes, FileHeadCheck{row.headSize, [&](std::span<const uint8_t> head) {
                                                                   seen.assign(head.begin(), head.end());
                                                               }});
        EXPECT_EQ(got, row.content);
        const std::size_t headLength = std::min(row.headSize, row.content.size());
        EXPECT_EQ(seen, std::vector<uint8_t>(row.content.begin(), row.content.begin() + headLength));
    }

    // Refused from its head: a large sparse file costs one small read and no room for the rest.
    struct Refused {};
    const fs::path large = folder / "large";
    test::writeFileBytes(large, {'n', 'o', 'p', 'e'});
    ASSERT_EQ(::truncate(large.c_str(), off_t{900} << 20), 0);
    EXPECT_THROW(readRegularFile(large, kMaxFileBytes,
                                 FileHeadCheck{4, [](std::span<const uint8_t>) { throw Refused{}; }}),
                 Refused);
}

// A large read stops between pieces once its task is cancelled; a small one is done in one go.
TEST(FileBytes, LargeReadsStopWhenTheTaskIsCancelled) {
    const fs::path folder = test::makeTempDir("cancelled");
    const fs::path large = folder / "large";
    const fs::path small = folder / "small";
    test::writeFileBytes(large, {1});
    ASSERT_EQ(::truncate(large.c_str(), off_t{64} << 20), 0);
    test::writeFileBytes(small, std::vector<uint8_t>(4096, 5));
    std::stop_source stop;
    stop.request_stop();
    const CurrentTask::Scope task(stop.get_token());
    EXPECT_THROW(readRegularFile(large, kMaxFileBytes), CancellationError);
    EXPECT_EQ(readRegularFile(small, kMaxFileBytes).size(), 4096u);
}

// A mapped file that another program cuts short reads as zeros past its new end instead of
// ending the program with a bus error; a small file is read into memory as before.
TEST(FileContents, LargeFilesAreMappedAndACutShortOneReadsAsZeros) {
    const std::filesystem::path path = test::makeTempDir("contents") / "file";
    test::writeFileBytes(path, std::vector<uint8_t>(3 * 4096, 0xAB));
    const FileHeadCheck none;
    EXPECT_FALSE(FileContents::read(path, kMaxFileBytes, none).mapped());
    FileContents contents = FileContents::read(path, kMaxFileBytes, none, 0);
    ASSERT_TRUE(contents.mapped());
    ASSERT_EQ(contents.size(), 3u * 4096);
    EXPECT_EQ(contents.bytes()[0], 0xAB);
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    EXPECT_EQ(contents.bytes()[2 * 4096 + 5], 0) << "past the new end";
    EXPECT_EQ(contents.bytes()[3 * 4096 - 1], 0);
    // Moved, it still holds its bytes; released, its place is free for the next one.
    FileContents moved = std::move(contents);
    EXPECT_EQ(moved.size(), 3u * 4096);
    moved = FileContents();
    EXPECT_TRUE(moved.empty());
}

TEST(Uuid, TextFormIsCheckedExactly) {
    const std::string made = makeUUIDString();
    EXPECT_TRUE(isUUIDString(made)) << made;
    struct Row {
        std::string text;
        bool valid;
    };
    const Row rows[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C330", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C33011", false},
        {"3F2504E0+4F89-41D3-9A0C-0305E82C3301", false},
        {"3F2504E04-F89-41D3-9A0C-0305E82C3301", false},
        {"3G2504E0-4F89-41D3-9A0C-0305E82C3301", false},
        {"../../../../../../../../../etc/passw", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(isUUIDString(row.text), row.valid);
    }
}

} // namespace
} // namespace movlark
