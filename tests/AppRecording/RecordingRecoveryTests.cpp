#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/RecordingRecovery.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Reads every frame it is given (so a frame file that does not hold what the record says fails
// here) and writes their bytes back to back; or throws what it is told to.
class ReadingEncoders : public RecordingEncoders {
public:
    bool cancel = false;
    std::vector<std::vector<uint8_t>> seen;
    std::shared_ptr<const FrameTimeline> timeline;
    Request last;

    bool encodeAnimation(const Request& request) override {
        if (cancel) throw CancellationError();
        last = request;
        last.frameStore.reset(); // the store's file goes with the store
        timeline = request.timeline;
        std::ofstream out(request.destination, std::ios::binary);
        for (int64_t i = 0; i < request.frameStore->count(); ++i) {
            seen.push_back(request.frameStore->data(i));
            out.write(reinterpret_cast<const char*>(seen.back().data()), std::streamsize(seen.back().size()));
        }
        return true;
    }
    bool encodeVideo(const Request& request) override { return encodeAnimation(request); }
};

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class RecordingRecoveryTest : public ::testing::Test {
protected:
    // A finished capture of three frames in a frame file, with its capture times.
    CollectedFrames capture() {
        DiskFrameWriter writer;
        for (uint8_t frame : {uint8_t(1), uint8_t(2), uint8_t(3)})
            writer.append(std::vector<uint8_t>(100 + frame, frame));
        CollectedFrames frames;
        frames.store = writer.finalize();
        frames.timeline = std::make_shared<const FrameTimeline>(std::vector<double>{0, 0.5, 1.25}, 2);
        return frames;
    }
    static int filesWithPrefix(const std::string& prefix) {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(TempFolder::privateFolder()))
            if (entry.path().filename().string().starts_with(prefix)) ++found;
        return found;
    }
    static fs::path onlyRecord() {
        for (const auto& entry : fs::directory_iterator(TempFolder::privateFolder()))
            if (entry.path().extension() == ".json") return entry.path();
        return {};
    }
    // One start: what it hands over goes to the library at once (the record is released), unless
    // `release` is false (a program ended before the library took the file).
    int finish(ReadingEncoders& encoders, std::vector<fs::path>* files = nullptr, bool release = true,
               std::vector<RecordingRecovery::Finished>* handed = nullptr,
               std::function<bool(const std::string&)> movedOn = {}) {
        return RecordingRecovery::finishPending(TempFolder::privateFolder(), encoders, movedOn,
                                                [&](const RecordingRecovery::Finished& done) {
                                                    if (files) files->push_back(done.file);
                                                    if (handed) handed->push_back(done);
                                                    if (release) RecordingRecovery::release(done.record);
                                                });
    }
    const RecordingRecovery::Settings settings{OutputFormat::webp, 24, 3, true, "2026-03-05_142233_087.webp"};
};

// Frames kept while their encoding runs outlive the capture's own frame file: the next start
// encodes them with the same frames, times and settings, hands over the file and removes what it
// kept. Frames whose encoding ended in the program (dropped) are not kept, not even when the
// worker keeps them after the drop.
TEST_F(RecordingRecoveryTest, KeptFramesAreFinishedByTheNextStartAndDroppedOnesAreNot) {
    {
        RecordingRecovery recovery(TempFolder::privateFolder());
        CollectedFrames frames = capture();
        ASSERT_TRUE(recovery.keep(frames, settings));
    } // the capture's store deletes its frame file, as when the program ends mid-encoding
    EXPECT_EQ(filesWithPrefix(DiskFrameWriter::kFilePrefix), 0);
    EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 2);

    ReadingEncoders encoders;
    std::vector<fs::path> files;
    EXPECT_EQ(finish(encoders, &files), 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFileText(files[0]).size(), 101u + 102u + 103u);
    ASSERT_EQ(encoders.seen.size(), 3u);
    EXPECT_EQ(encoders.seen[2], std::vector<uint8_t>(103, 3));
    ASSERT_TRUE(encoders.timeline);
    EXPECT_EQ(encoders.timeline->starts(), (std::vector<double>{0, 0.5, 1.25}));
    EXPECT_EQ(encoders.timeline->end(), 2);
    EXPECT_EQ(encoders.last.format, OutputFormat::webp);
    EXPECT_EQ(encoders.last.fps, 24);
    EXPECT_EQ(encoders.last.loopCount, 3);
    EXPECT_TRUE(encoders.last.frameDiffing);
    EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 0);
    EXPECT_EQ(filesWithPrefix(DiskFrameWriter::kFilePrefix), 0) << "the working name stayed behind";

    RecordingRecovery dropped(TempFolder::privateFolder());
    CollectedFrames frames = capture();
    ASSERT_TRUE(dropped.keep(frames, settings));
    dropped.drop();
    EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 0);
    RecordingRecovery late(TempFolder::privateFolder());
    late.drop();
    EXPECT_FALSE(late.keep(frames, settings)) << "a keep after the drop kept frames";
    EXPECT_EQ(finish(encoders), 0);
}

// What a later start reads is checked: a record naming a file elsewhere, one that does not parse,
// and one already tried as often as allowed are removed unencoded; a start cut short (its encoding
// cancelled) leaves the recording for the next one.
TEST_F(RecordingRecoveryTest, RecordsAreCheckedTriedAtMostTwiceAndKeptWhenCancelled) {
    const fs::path outside = makeTempDir("outside") / "secret";
    writeText(outside, "not frames");
    struct Row {
        const char* name;
        std::string from;
        std::string to;
    };
    const Row rows[] = {
        {"a frame file elsewhere", R"("frames":")", R"("frames":"../../../)"},
        {"a finished file elsewhere", R"("output":")", R"("output":"../../../)"},
        {"no JSON", R"({)", R"(<)"},
        {"tried twice", R"("attempts":0)", R"("attempts":2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingRecovery recovery(TempFolder::privateFolder());
        CollectedFrames frames = capture();
        ASSERT_TRUE(recovery.keep(frames, settings));
        const fs::path record = onlyRecord();
        std::string text = readFileText(record);
        ASSERT_NE(text.find(row.from), std::string::npos) << text;
        text.replace(text.find(row.from), row.from.size(), row.to);
        writeText(record, text);
        ReadingEncoders encoders;
        EXPECT_EQ(finish(encoders), 0);
        EXPECT_TRUE(encoders.seen.empty());
        EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 0);
        EXPECT_EQ(readFileText(outside), "not frames");
    }

    RecordingRecovery recovery(TempFolder::privateFolder());
    {
        CollectedFrames frames = capture();
        ASSERT_TRUE(recovery.keep(frames, settings));
    }
    ReadingEncoders cancelled;
    cancelled.cancel = true;
    EXPECT_EQ(finish(cancelled), 0);
    EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 2) << "a cancelled start lost the recording";
    ReadingEncoders encoders;
    EXPECT_EQ(finish(encoders), 1) << "the second try did not finish it";
    EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 0);
}

// The file a crashed run finished is handed over as it is, never encoded again, and handed over
// again at every start until the library has it (the record is released): found beside the record,
// or moved on into the library by the run that crashed. Without it the frames are encoded into
// that same name.
TEST_F(RecordingRecoveryTest, AFinishedFileIsHandedOverUntilTheLibraryHasItAndNeverEncodedTwice) {
    const fs::path output = TempFolder::privateFolder() / settings.output;
    struct Row {
        const char* name;
        bool fileThere;
        bool movedOn;
        bool encoded;
    };
    for (const Row& row : {Row{"finished beside the record", true, false, false},
                           Row{"moved into the library already", false, true, false},
                           Row{"not finished", false, false, true}}) {
        SCOPED_TRACE(row.name);
        RecordingRecovery recovery(TempFolder::privateFolder());
        {
            CollectedFrames frames = capture();
            ASSERT_TRUE(recovery.keep(frames, settings));
        }
        if (row.fileThere) writeText(output, "finished");
        auto movedOn = [&row](const std::string& name) {
            return row.movedOn && name == "2026-03-05_142233_087.webp";
        };
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            ReadingEncoders encoders;
            std::vector<RecordingRecovery::Finished> handed;
            const bool lastStart = start == 1;
            EXPECT_EQ(finish(encoders, nullptr, lastStart, &handed, movedOn), 1);
            ASSERT_EQ(handed.size(), 1u);
            EXPECT_EQ(handed[0].file, output);
            EXPECT_EQ(handed[0].format, OutputFormat::webp);
            EXPECT_EQ(handed[0].encodedNow, row.encoded && start == 0);
            EXPECT_EQ(encoders.seen.size(), row.encoded && start == 0 ? 3u : 0u) << "encoded twice";
            EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), lastStart ? 0 : 2);
        }
        if (row.fileThere || row.encoded) EXPECT_TRUE(fs::exists(output));
        fs::remove(output);
    }
}

// A disk that refuses the encoding (full, over quota, read-only) is no fault of the recording: it
// stays, its tries not counted, however many starts find no room; it is finished once there is.
TEST_F(RecordingRecoveryTest, ARecordingTheDiskRefusesStaysUntilThereIsRoom) {
    RecordingRecovery recovery(TempFolder::privateFolder());
    {
        CollectedFrames frames = capture();
        ASSERT_TRUE(recovery.keep(frames, settings));
    }
    class FullDisk : public ReadingEncoders {
    public:
        bool encodeAnimation(const Request&) override {
            throw std::filesystem::filesystem_error("write",
                                                    std::make_error_code(std::errc::no_space_on_device));
        }
    };
    for (int start = 0; start < RecordingRecovery::kMaximumAttempts + 1; ++start) {
        FullDisk full;
        EXPECT_EQ(finish(full), 0);
        EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 2) << "start " << start;
    }
    EXPECT_NE(readFileText(onlyRecord()).find(R"("attempts":0)"), std::string::npos)
        << readFileText(onlyRecord());
    ReadingEncoders encoders;
    EXPECT_EQ(finish(encoders), 1);
    EXPECT_EQ(filesWithPrefix(RecordingRecovery::kFilePrefix), 0);
}

// What writes cut off by a kill leave in our private folder goes at a later start: part files,
// kept frames whose record is gone, the editor's copies for a save. Nothing a recovery still
// needs goes (a record, the frames it names, the finished file it names), nor any other file, a
// link named as ours, or a file changed a moment ago, which a writer at work may own.
TEST_F(RecordingRecoveryTest, LeftoversOfCutOffWritesGoButNothingARecoveryNeeds) {
    RecordingRecovery recovery(TempFolder::privateFolder());
    CollectedFrames frames = capture();
    RecordingRecovery::Settings kept = settings;
    kept.output = "2026-01-01_000000_001.webp";
    ASSERT_TRUE(recovery.keep(frames, kept));
    const fs::path folder = TempFolder::privateFolder();
    writeFileBytes(folder / kept.output, {1});
    const fs::path record = onlyRecord();
    const fs::path keptFrames = folder / (record.stem().string() + ".frames");
    const fs::path elsewhere = makeTempDir("elsewhere") / "theirs.gif";
    writeFileBytes(elsewhere, {1});
    struct Row {
        fs::path path;
        bool old;
        bool removed;
    };
    const std::string uuid = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
    const Row rows[] = {
        {folder / (".2026-01-01_000000_159.gif." + uuid + ".part"), true, true},
        {folder / (std::string(RecordingRecovery::kFilePrefix) + uuid + ".frames"), true, true},
        {folder / (std::string(RecordingRecovery::kSaveCopyPrefix) + uuid + ".gif"), true, true},
        {folder / (".2026-01-01_000000_160.gif." + uuid + ".part"), false, false},
        {record, true, false},
        {keptFrames, true, false},
        {folder / kept.output, true, false},
        {folder / "2026-01-01_000000_161.gif", true, false},
        {folder / (".theirs.gif." + uuid + ".part"), true, false}, // a link, below
    };
    for (const Row& row : rows) {
        if (row.path.filename().string().starts_with(".theirs")) {
            fs::create_symlink(elsewhere, row.path);
            continue;
        }
        if (!fs::exists(row.path)) writeFileBytes(row.path, {1});
        if (row.old) fs::last_write_time(row.path, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    EXPECT_EQ(RecordingRecovery::sweepLeftovers(folder, std::chrono::minutes(10)), 3);
    for (const Row& row : rows)
        EXPECT_EQ(fs::exists(fs::symlink_status(row.path)), !row.removed) << row.path;
    EXPECT_TRUE(fs::exists(elsewhere));
    ReadingEncoders encoders;
    std::vector<RecordingRecovery::Finished> handed;
    EXPECT_EQ(finish(encoders, nullptr, true, &handed), 1) << "the kept recording was harmed";
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
