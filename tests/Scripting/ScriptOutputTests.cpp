#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Audio/SyntheticAudioGenerator.hpp"
#include "Platform/TempFolder.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

RecordedSegment regionSegment(int frames, std::array<uint8_t, 4> colour = {0, 0, 200, 255}) {
    RecordedSegment segment;
    for (int i = 0; i < frames; ++i)
        segment.frames.emplace_back(solidBGRA(32, 16, colour), i / 10.0);
    segment.isRegionCapture = true;
    segment.fps = 10;
    return segment;
}

std::string head(const fs::path& file, std::size_t count) {
    const std::vector<uint8_t> bytes = readFileBytes(file);
    return std::string(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// The files of a folder, the hidden ones included.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScriptOutput, FormatsAndPaths) {
    struct Case {
        const char* name;
        std::optional<std::string> format;
        std::string file;      // written into the work folder
        std::string signature; // at the start of the file
        std::size_t signatureAt = 0;
    };
    const std::vector<Case> cases = {
        {"no format: GIF", std::nullopt, "demo.gif", "GIF89a"},
        {"webp", "webp", "demo.webp", "WEBP", 8},
        {"apng", "apng", "demo.png", "\x89PNG"},
        {"no format: the extension decides (mp4)", std::nullopt, "demo.mp4", "ftyp", 4},
        {"no format: the extension decides (webp)", std::nullopt, "demo.WEBP", "WEBP", 8},
        {"no format: .png is APNG", std::nullopt, "demo.png", "\x89PNG"},
        {"no format: .apng is APNG", std::nullopt, "demo.apng", "\x89PNG"},
        {"no format, no extension: GIF", std::nullopt, "demo", "GIF89a"},
        {"MP4 in capitals is no format: the extension decides", "MP4", "demo.mp4", "ftyp", 4},
        {"a format agreeing with the extension", "mp4", "demo.mp4", "ftyp", 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e;
        const fs::path folder = makeTempDir();
        const std::string path = (folder / row.file).string();
        e.engine.context().settings["output"] = path;
        if (row.format) e.engine.context().settings["format"] = *row.format;
        e.engine.context().segments = {regionSegment(3)};
        e.engine.audioSegments.resize(1);
        EXPECT_EQ(e.engine.writeOutput(), path);
        EXPECT_EQ(head(path, row.signatureAt + row.signature.size()).substr(row.signatureAt), row.signature);
        const std::vector<std::string> lines = e.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Encoding 3 frames...");
        EXPECT_EQ(lines.back(), "Saved " + path + " (0.0 MB)");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{row.file}); // no part file left
    }
}

// With the run's default output the file is named for the format; a format contradicting an
// output the script chose fails before anything is rendered or written.
TEST(ScriptOutput, DefaultNameFollowsTheFormatAndContradictionsFail) {
    const fs::path folder = makeTempDir();
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    {
        EngineOnFakes e(true);
        e.engine.context().settings["format"] = "mp4";
        e.engine.context().segments = {regionSegment(3)};
        e.engine.audioSegments.resize(1);
        EXPECT_EQ(e.engine.writeOutput(), "output.mp4");
        EXPECT_EQ(head(folder / "output.mp4", 8).substr(4), "ftyp");
    }
    {
        EngineOnFakes e(true);
        e.engine.context().settings["format"] = "gif";
        e.engine.context().settings["output"] = "x.mp4";
        e.engine.context().segments = {regionSegment(3)};
        e.engine.audioSegments.resize(1);
        ScriptError error = expectScriptError([&] { e.engine.writeOutput(); });
        EXPECT_NE(error.errorDescription().find("Format 'gif' does not match the output 'x.mp4'"), std::string::npos)
            << error.errorDescription();
    }
    {
        EngineOnFakes e(true);
        e.engine.context().settings["output"] = "x.mov";
        e.engine.context().segments = {regionSegment(3)};
        ScriptError error = expectScriptError([&] { e.engine.writeOutput(); });
        EXPECT_NE(error.errorDescription().find("The output 'x.mov' ends in .mov"), std::string::npos)
            << error.errorDescription();
    }
    fs::current_path(previous);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"output.mp4"});
}

// The old file is replaced by a rename, never written over: a second name for it still shows the
// old bytes.
TEST(ScriptOutput, OldDestinationIsReplacedByRename) {
    EngineOnFakes e(true);
    const fs::path folder = makeTempDir();
    const fs::path path = folder / "demo.gif";
    writeFileBytes(path, {'o', 'l', 'd'});
    fs::create_hard_link(path, folder / "keep");
    e.engine.context().settings["output"] = path.string();
    e.engine.context().segments = {regionSegment(2)};
    e.engine.writeOutput();
    EXPECT_EQ(readFileText(folder / "keep"), "old");
    EXPECT_EQ(head(path, 6), "GIF89a");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"demo.gif", "keep"}));
}

TEST(ScriptOutput, PreviewIsAPrivateFileOpenedInTheViewer) {
    EngineOnFakes e(true);
    e.engine.previewMode = true;
    e.engine.context().settings["format"] = "webp";
    e.engine.context().segments = {regionSegment(3)};
    // Names of this second and the next are taken: one by a link to a file that must stay as it is.
    const fs::path folder = TempFolder::privateFolder();
    const fs::path victim = makeTempDir() / "victim";
    writeFileBytes(victim, {'v'});
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (auto second : {now, now + 1})
        fs::create_symlink(victim, folder / ("movlark-preview-" + std::to_string(second) + ".webp"));

    const std::string path = e.engine.writeOutput();
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    const std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(name == "movlark-preview-" + std::to_string(now) + "-2.webp" ||
                name == "movlark-preview-" + std::to_string(now + 1) + "-2.webp")
        << name;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(head(path, 12).substr(8), "WEBP");
    EXPECT_EQ(readFileText(victim), "v");
    EXPECT_EQ(*e.fakes.openedPreviews, std::vector<std::string>{path});
    EXPECT_TRUE(e.transcript.empty());
}

// A preview stays for the viewer it was handed to; a later preview render removes the ones older
// than an hour, and nothing else.
TEST(ScriptOutput, OldPreviewsAreRemovedByTheNextPreview) {
    const fs::path folder = TempFolder::privateFolder();
    auto make = [&](const std::string& name, std::chrono::hours age) {
        writeFileBytes(folder / name, {'x'});
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - age);
    };
    make("movlark-preview-100.gif", std::chrono::hours(2));
    make("movlark-preview-200.mp4", std::chrono::hours(0));
    make("movlark-frames-OLD", std::chrono::hours(2));
    const fs::path victim = makeTempDir() / "victim";
    writeFileBytes(victim, {'v'});
    fs::create_symlink(victim, folder / "movlark-preview-300.gif");
    fs::last_write_time(victim, fs::file_time_type::clock::now() - std::chrono::hours(2));

    EngineOnFakes e(true);
    e.engine.previewMode = true;
    e.engine.context().segments = {regionSegment(3)};
    const std::string path = e.engine.writeOutput();
    std::vector<std::string> expected{"movlark-frames-OLD", "movlark-preview-200.mp4", "movlark-preview-300.gif",
                                      fs::path(path).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected) << "only the old preview went; links are never followed";
    EXPECT_EQ(readFileText(victim), "v");
}

TEST(ScriptOutput, FailedPreviewLeavesNoFile) {
    EngineOnFakes e(true);
    e.engine.previewMode = true;
    RecordedSegment empty = regionSegment(1);
    empty.frames[0].image = Image(); // no picture: the encoder writes nothing
    e.engine.context().segments = {empty};
    EXPECT_ANY_THROW(e.engine.writeOutput());
    for (const std::string& name : namesIn(TempFolder::privateFolder()))
        EXPECT_EQ(name.rfind("movlark-preview-", 0), std::string::npos) << name;
    EXPECT_TRUE(e.fakes.openedPreviews->empty());
}

// The run returns the file the last `render` wrote, not what "output" says afterwards; without a
// `render` the end of the run writes.
TEST(ScriptOutput, RunReturnsTheRenderedPath) {
    const fs::path folder = makeTempDir();
    const std::string first = (folder / "first.gif").string(), second = (folder / "second.gif").string();
    {
        EngineOnFakes e(true);
        EXPECT_EQ(e.engine.execute("set output \"" + first +
                                   "\"\nrecord region 0 0 4 4\nrender\nset output \"" + second + "\""),
                  first);
        EXPECT_TRUE(fs::exists(first));
        EXPECT_FALSE(fs::exists(second));
    }
    {
        EngineOnFakes e(true);
        EXPECT_EQ(e.engine.execute("set output \"" + second + "\"\nrecord region 0 0 4 4"), second);
        EXPECT_TRUE(fs::exists(second));
    }
}

TEST(ScriptOutput, ProgressOnlyOnATerminal) {
    std::string transcript;
    FakeScriptPlatform fakes;
    ScriptEngine engine(false, false,
                        ScriptEngine::Output([&](const std::string& line) { transcript += line + "\n"; },
                                             [&](const std::string& text) { transcript += text; },
                                             [] { return true; }),
                        fakes.platform());
    const fs::path path = makeTempDir() / "p.gif";
    engine.context().settings["output"] = path.string();
    engine.context().settings["palette-strategy"] = "global";
    engine.context().segments = {regionSegment(2)};
    engine.writeOutput();
    EXPECT_NE(transcript.find("\r  Palette: 2/2\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\r  Encoding: 2/2\n"), std::string::npos) << transcript;
}

// What a change-driven capture delivers over five seconds of recording: a few quick changes, a
// picture that stands 1.4 s, and the last change held 3 s until the stop.
RecordedSegment changeDrivenSegment() {
    RecordedSegment segment;
    const double times[] = {0.0, 0.5, 0.55, 0.6};
    for (std::size_t i = 0; i < std::size(times); ++i)
        segment.frames.emplace_back(solidBGRA(32, 16, {static_cast<uint8_t>(50 * i), 0, 200, 255}), times[i]);
    segment.frames.emplace_back(solidBGRA(32, 16, {0, 200, 0, 255}), 2.0, std::nullopt, 3.0);
    segment.isRegionCapture = true;
    segment.fps = 10;
    segment.windowFrame = {0, 0, 32, 16};
    segment.scaleFactor = 1;
    return segment;
}

// A `wait` is as long in the output as it was on screen, whatever the format and whatever runs over
// the frames, including the still stretch before the stop.
TEST(ScriptOutput, OutputLastsAsLongAsTheRecording) {
    struct Row {
        const char* name;
        std::function<void(RecordedSegment&)> adjust;
    } segmentRows[] = {
        {"scaled only", [](RecordedSegment&) {}},
        {"a spotlight over the standing picture",
         [](RecordedSegment& s) {
             s.effects.push_back({EffectAnnotation::Spotlight{{4, 4, 10, 6}}, 0.8, 1.0});
         }},
        {"a zoom in and out",
         [](RecordedSegment& s) {
             s.demoEvents.push_back({DemoVisualEvent::Zoom{2.0, ZoomMode::digital}, {4, 4, 10, 6}, 0.8, 0.5});
             s.demoEvents.push_back({DemoVisualEvent::Zoom{1.0, ZoomMode::digital}, {4, 4, 10, 6}, 1.3, 0.5});
         }},
        {"a device capture that needs no transform (raw frames)",
         [](RecordedSegment& s) {
             s.isRegionCapture = false;
             s.isDeviceCapture = true;
         }},
    };
    for (const char* format : {"gif", "webp", "mp4"}) {
        for (const Row& row : segmentRows) {
            SCOPED_TRACE(std::string(format) + ", " + row.name);
            EngineOnFakes e(true);
            const fs::path path = makeTempDir() / (std::string("length.") + format);
            e.engine.context().settings["output"] = path.string();
            e.engine.context().settings["format"] = format;
            RecordedSegment segment = changeDrivenSegment();
            row.adjust(segment);
            e.engine.context().segments = {segment};
            e.engine.audioSegments.resize(1);
            e.engine.writeOutput();
            EXPECT_NEAR(playbackSeconds(path), 5.0, 0.1) << "within one frame of the recording's 5 s";
        }
    }
}

// Sound follows the stitched picture: each segment's starts at its join (which the crossfade
// straddles), after the intro, and the one before ends there.
TEST(ScriptOutput, AudioStartsWhereItsSegmentShows) {
    EngineOnFakes e(true);
    ScriptContext& c = e.engine.context();
    c.settings["format"] = "mp4";
    c.settings["fps"] = "10";
    c.settings["transition"] = "0.3";
    c.introTitle = "Intro";
    c.introDuration = 2.0;
    c.segments = {regionSegment(20), regionSegment(20, {0, 200, 0, 255}),
                  regionSegment(20, {200, 0, 0, 255})};
    for (int i = 0; i < 3; ++i) {
        CapturedAudio audio;
        // Each recording's sound starts at its own capture time, far apart.
        audio.systemSamples =
            SyntheticAudioGenerator::sine(440, 3.0, {}, 4800, MediaTime::fromSeconds(100.0 * (i + 1), 48000));
        e.engine.audioSegments.push_back(audio);
    }
    const ScriptEngine::StitchedRender render = e.engine.buildStitchedFrames();
    ASSERT_EQ(render.segmentStarts.size(), 3u);
    // 20 frames of 0.1 s: the crossfades straddle the joins and every recorded second is kept.
    EXPECT_NEAR(render.segmentStarts[1], 2.0, 1e-9);
    EXPECT_NEAR(render.segmentStarts[2], 4.0, 1e-9);
    const std::vector<AudioTrack> tracks = e.engine.buildAudioTracks(render);
    ASSERT_EQ(tracks.size(), 1u);
    // The mixed track is continuous; check where each tone run starts by finding the buffers that
    // begin exactly at the starts.
    std::vector<double> starts;
    double previousEnd = -1;
    for (const AudioSampleBuffer& buffer : tracks[0]) {
        const double at = buffer.presentationTime().seconds();
        EXPECT_GE(at + 1e-6, previousEnd) << "the track overlaps itself";
        previousEnd = buffer.endTime().seconds();
        starts.push_back(at);
    }
    ASSERT_FALSE(starts.empty());
    EXPECT_NEAR(starts.front(), 2.0, 1e-3);
    for (double join : {2.0 + 2.0, 2.0 + 4.0})
        EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](double at) {
            return std::abs(at - join) < 1e-3;
        })) << join;
    // The last segment's sound ends with its 2 s of picture (plus the buffer that starts there).
    EXPECT_NEAR(previousEnd, 2.0 + 4.0 + 2.0, 0.11);
}

} // namespace
} // namespace movlark::test
