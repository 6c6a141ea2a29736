#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/RecordingRecovery.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
    int finish(ReadingEncoders& encoders, std::vector<fs::path>* files = nullptr) {
        return RecordingRecovery::finishPending(TempFolder::privateFolder(), encoders,
                                                [files](const fs::path& file, OutputFormat) {
                                                    if (files) files->push_back(file);
                                                });
    }
    const RecordingRecovery::Settings settings{OutputFormat::webp, 24, 3, true};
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

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
