// The developer tool's library commands, run as a person would from a shell: each call is a
// separate process over the test's own preferences, caches and home folder.
#include "Library/GIFHistoryManager.hpp"
#include "LibraryTestFiles.hpp"
#include "MCP/Resources/MCPResources.hpp"
#include "Platform/ImageCodec.hpp"
#include "Types/Image.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <array>
#include <cstdint>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

RunResult library(const std::vector<std::string>& words) {
    std::vector<std::string> argv{devTool().string(), "library"};
    argv.insert(argv.end(), words.begin(), words.end());
    return runProgram(argv);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

nlohmann::ordered_json listed() {
    const RunResult result = library({"list"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::ordered_json::parse(result.out);
}

std::filesystem::path cacheHome() {
    return std::filesystem::path(std::getenv("XDG_CACHE_HOME"));
}

TEST(LibraryCommand, AddStoresTheEntryInItsMemberOrder) {
    const auto folder = makeTempDir();
    const auto gif = writeLibraryGIF(folder / "ten.gif", 10, 64, 48, 10);
    const auto movie = writeLibraryMovie(folder / "clip.mp4");
    const RunResult addedGIF = library({"add", gif.string()});
    ASSERT_EQ(addedGIF.exitCode, 0) << addedGIF.err;
    ASSERT_EQ(library({"add", movie.string()}).exitCode, 0);

    const auto entries = listed();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["id"], trimmed(addedGIF.out));
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries[1].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "filename", "createdAt", "bookmarkData", "fileSize", "duration",
                                              "pixelWidth", "pixelHeight"}));
    EXPECT_DOUBLE_EQ(entries[1]["duration"].get<double>(), 1.0);
    EXPECT_EQ(entries[0].size(), 8u) << "a movie carries its length and size too";

    const RunResult raw = library({"raw"});
    EXPECT_EQ(nlohmann::ordered_json::parse(raw.out), entries) << "the list shows what is stored";
    EXPECT_EQ(library({"add", (folder / "missing.gif").string()}).exitCode, 1);
}

// A file no reader opens is refused with the reader's reason and leaves the library as it was:
// whatever its size, an image's signature sends it to the image reader alone, and a movie's
// container is opened by the movie reader.
TEST(LibraryCommand, AddRefusesWhatNoReaderOpensAndSaysWhy) {
    const auto folder = makeTempDir();
    const auto kept = writeLibraryGIF(folder / "kept.gif", 1);
    ASSERT_EQ(library({"add", kept.string()}).exitCode, 0);
    // A 1 × 1 PNG header with no image data after it (45 bytes), and one with 100,000 empty
    // chunks between its header and its end.
    const std::vector<uint8_t> pngHeader = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                                            'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1F, 0x15, 0xC4, 0x89};
    const std::vector<uint8_t> emptyTextChunk = {0, 0, 0, 0, 't', 'e', 'X', 't', 0xAE, 0x0F, 0x83, 0x65};
    const std::vector<uint8_t> pngEnd = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::vector<uint8_t> noImageData = pngHeader, emptyChunks = pngHeader;
    noImageData.insert(noImageData.end(), pngEnd.begin(), pngEnd.end());
    for (int i = 0; i < 100'000; ++i)
        emptyChunks.insert(emptyChunks.end(), emptyTextChunk.begin(), emptyTextChunk.end());
    emptyChunks.insert(emptyChunks.end(), pngEnd.begin(), pngEnd.end());
    const std::string noPicture = "not a readable PNG image: its first picture does not decode: it holds no image data";
    const struct Row {
        const char* name;
        std::vector<uint8_t> head;
        std::uintmax_t size;
        std::string reason;
    } rows[] = {
        {"no-data.png", noImageData, noImageData.size(), noPicture},
        {"empty-chunks.png", emptyChunks, emptyChunks.size(), noPicture},
        {"big.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, std::uintmax_t{1000} << 20,
         "not a readable PNG image: its header does not parse"},
        {"zeros.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, 4096,
         "not a readable WebP image: its header does not parse"},
        {"zeros.jpg", {0xFF, 0xD8, 0xFF}, std::uintmax_t{100} << 20, "not a readable JPEG image: its header does not parse"},
        {"notes.gif", {'n', 'o', 't', 'e', 's'}, 5,
         "not an image or a movie: it starts as no GIF, PNG, WebP, JPEG, MP4, MOV, Matroska, WebM or AVI file does"},
        {"zeros.mp4", {0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'},
         std::uintmax_t{1000} << 20, "Could not read zeros.mp4: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = folder / row.name;
        writeFileBytes(file, row.head);
        std::filesystem::resize_file(file, row.size); // sparse: no disk
        const RunResult added = library({"add", file.string()});
        EXPECT_EQ(added.exitCode, 1);
        EXPECT_TRUE(added.out.empty()) << added.out;
        EXPECT_NE(added.err.find("Movlark: Not adding " + file.string() + " to the library: " + row.reason),
                  std::string::npos)
            << added.err;
        std::filesystem::remove(file);
    }
    ASSERT_EQ(listed().size(), 1u);
}

// The first fifty commits go through the store in this process (the same code, without fifty
// tool start-ups); the one that pushes the first out, and the refused one, through the tool.
TEST(LibraryCommand, FiftyOneCommitsFromAnotherFileSystemKeepFifty) {
    SharedMemoryFolder shared;
    ASSERT_FALSE(shared.path.empty()) << "no /dev/shm";
    const auto user = writeLibraryGIF(makeTempDir("user") / "mine.gif", 2);
    ASSERT_EQ(library({"add", user.string()}).exitCode, 0);

    std::vector<std::string> committed;
    std::string firstID;
    for (int i = 0; i < 51; ++i) {
        const auto capture = writeLibraryGIF(shared.path / ("capture-" + std::to_string(i) + ".gif"), 2, 16, 16);
        if (i == 0 || i == 50) {
            const RunResult result = library({"commit", capture.string()});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            committed.push_back(trimmed(result.out));
        } else {
            const auto path = GIFHistoryManager::commitEphemeralCapture(capture);
            ASSERT_TRUE(path);
            committed.push_back(path->string());
        }
        EXPECT_FALSE(std::filesystem::exists(capture));
        if (i == 0) {
            firstID = listed()[0]["id"];
            const RunResult thumbnail = library({"thumbnail", firstID, "--max", "160"});
            ASSERT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
        }
    }
    EXPECT_EQ(std::filesystem::path(committed[0]), cacheHome() / "movlark" / "Recordings" / "capture-0.gif");

    const auto entries = listed();
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_FALSE(std::filesystem::exists(committed[0]));
    EXPECT_FALSE(std::filesystem::exists(cacheHome() / "movlark" / "thumbnails" / (firstID + ".png")));
    EXPECT_TRUE(std::filesystem::exists(user)) << "the user's own file outlived its entry";
    for (int i = 1; i < 51; ++i) EXPECT_TRUE(std::filesystem::exists(committed[i])) << committed[i];

    // What the MCP resources read lists the same files, newest first.
    const auto resource = nlohmann::json::parse(MCPResources::gifLibrary());
    ASSERT_EQ(resource["gifs"].size(), 50u);
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ(resource["gifs"][i]["path"].get<std::string>(), committed[50 - i]);

    // A name that is already there: refused, said, the capture stays.
    const auto clash = writeLibraryGIF(shared.path / "capture-50.gif", 2);
    const RunResult refused = library({"commit", clash.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Movlark: failed to commit ephemeral capture to cache: "), std::string::npos)
        << refused.err;
    EXPECT_TRUE(std::filesystem::exists(clash));
    EXPECT_EQ(listed().size(), 50u);
}

TEST(LibraryCommand, DamagedStoredDataLosesOnlyWhatDoesNotRead) {
    const auto folder = makeTempDir();
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"})
        ASSERT_EQ(library({"add", writeLibraryGIF(folder / name, 1).string()}).exitCode, 0);
    auto stored = nlohmann::ordered_json::parse(library({"raw"}).out);
    stored[2]["createdAt"] = "yesterday";
    const std::string damaged = stored.dump();
    ASSERT_EQ(library({"raw", "--set", writeTextFile(folder / "damaged.json", damaged).string()}).exitCode, 0);

    const RunResult list = library({"list"});
    EXPECT_EQ(nlohmann::json::parse(list.out).size(), 3u);
    EXPECT_NE(list.err.find("Movlark: skipped 1 unreadable library entries"), std::string::npos) << list.err;

    // Changes that change nothing store nothing, so the damaged value stays as it is; the first
    // save that drops the entry backs it up first.
    ASSERT_EQ(library({"prune"}).exitCode, 0);
    ASSERT_EQ(library({"remove", "00000000-0000-0000-0000-000000000000"}).exitCode, 0);
    EXPECT_EQ(library({"raw"}).out, damaged);
    ASSERT_EQ(library({"add", writeLibraryGIF(folder / "f.gif", 1).string()}).exitCode, 0);
    EXPECT_EQ(library({"raw", "--backup"}).out, damaged);
    EXPECT_EQ(listed().size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(MCPResources::gifLibrary())["gifs"].size(), 4u);

    ASSERT_EQ(library({"raw", "--set", writeTextFile(folder / "junk", "\x01not json").string()}).exitCode, 0);
    EXPECT_EQ(listed().size(), 0u);
    ASSERT_EQ(library({"add", writeLibraryGIF(folder / "e.gif", 1).string()}).exitCode, 0);
    EXPECT_EQ(library({"raw", "--backup"}).out, "\x01not json");
    EXPECT_EQ(listed().size(), 1u);
}

// A remove whose write the file system refuses (a file size limit here; a full disk is the same)
// fails with the system's reason, and the entry stays; with room it goes.
TEST(LibraryCommand, ARemoveThatCannotBeWrittenFailsWithTheReason) {
    const auto gif = writeLibraryGIF(makeTempDir() / "kept.gif", 1);
    const RunResult added = library({"add", gif.string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const std::string id = trimmed(added.out);
    const RunResult refused = runProgram({"/bin/sh", "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"",
                                          devTool().string(), "library", "remove", id});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("File too large"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("movlark-dev library remove: " + id + " is still in the library"),
              std::string::npos)
        << refused.err;
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(listed()[0]["id"], id);

    const RunResult removed = library({"remove", id});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(listed().size(), 0u);
}

// A GIF of more frames than the viewer plays is still a recording with pictures: it is added,
// with its length, and its cell shows its first frame (black; the frames after it alternate red).
TEST(LibraryCommand, AGIFOfMoreFramesThanTheViewerPlaysIsAddedAndShowsItsFirstFrame) {
    const auto folder = makeTempDir();
    const auto gif = writeLibraryGIF(folder / "long.gif", 3000, 32, 24, 2);
    const RunResult added = library({"add", gif.string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const std::string id = trimmed(added.out);
    const auto entries = listed();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NEAR(entries[0]["duration"].get<double>(), 60.0, 1e-9); // 3,000 sums of 0.02
    EXPECT_EQ(entries[0]["pixelWidth"], 32);

    const RunResult thumbnail = library({"thumbnail", id, "--max", "32"});
    ASSERT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
    const Image shown = ImageCodec::readImage(cacheHome() / "movlark" / "thumbnails" / (id + ".png"));
    ASSERT_EQ(shown.width(), 32);
    EXPECT_EQ(shown.pixelBGRA(16, 12), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST(LibraryCommand, ThumbnailPrintsTheCachedPNGAndItsSize) {
    const auto ffmpeg = requireProgram("ffmpeg", "ffmpeg");
    const auto folder = makeTempDir();
    const auto still = folder / "wide.png";
    ASSERT_EQ(runProgram({ffmpeg.string(), "-v", "error", "-f", "lavfi", "-i", "testsrc=s=1280x720", "-frames:v",
                          "1", still.string()})
                  .exitCode,
              0);
    const RunResult added = library({"add", still.string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const std::string id = trimmed(added.out);
    const RunResult thumbnail = library({"thumbnail", id, "--max", "160"});
    ASSERT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
    const auto png = cacheHome() / "movlark" / "thumbnails" / (id + ".png");
    EXPECT_EQ(trimmed(thumbnail.out), png.string() + " 160x90");
    const auto ffprobe = requireProgram("ffprobe", "ffmpeg");
    const auto probe = runProgram(
        {ffprobe.string(), "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", png.string()});
    EXPECT_EQ(trimmed(probe.out), "160,90");

    EXPECT_EQ(library({"thumbnail", "00000000-0000-0000-0000-000000000000", "--max", "160"}).exitCode, 1);
    EXPECT_EQ(library({"thumbnail", id}).exitCode, 2) << "--max is required";
}

} // namespace
} // namespace movlark::test
