#include "Audio/SyntheticAudioGenerator.hpp"
#include "Decoding/VideoDecoder.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "MovieTestSupport.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

double probedDouble(const nlohmann::json& object, const char* key) {
    return std::stod(object.at(key).get<std::string>());
}

TEST(Mp4File, NinetyGradientFramesGiveThreeSecondsOfHighProfileH264) {
    const auto out = test::makeTempDir() / "gradient.mp4";
    const auto made = test::runProgram({test::devTool().string(), "mp4", "--pattern", "gradient", "--size",
                                        "1280x720", "--frames", "90", "--fps", "30", "--out", out.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, out.string() + "\n");

    const auto info = test::probe(out);
    ASSERT_EQ(info.at("streams").size(), 1u);
    const auto& video = info["streams"][0];
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), "High");
    EXPECT_EQ(video.at("width"), 1280);
    EXPECT_EQ(video.at("height"), 720);
    EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(video.at("nb_frames"), "90") << "the closing frame lasts no time and is left out";
    EXPECT_NEAR(probedDouble(video, "duration"), 3.0, 1e-6);
    EXPECT_NEAR(probedDouble(info.at("format"), "duration"), 3.0, 1e-6);
    // Average bit rate asked for: 1280 × 720 × 4 × 30; the encoder may stay far below it.
    EXPECT_LE(std::stoll(video.at("bit_rate").get<std::string>()), 1280LL * 720 * 4 * 30);

    const auto played = test::ffmpeg({"-i", out.string(), "-f", "null", "-"});
    EXPECT_EQ(played.err, "");
}

TEST(Mp4File, ASineToneBecomesOneAACTrackThatSetsTheLength) {
    const auto out = test::makeTempDir() / "tone.mp4";
    const auto made =
        test::runProgram({test::devTool().string(), "mp4", "--pattern", "noise", "--size", "320x240",
                          "--frames", "30", "--fps", "30", "--sine", "440:2", "--out", out.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const auto info = test::probe(out);
    int audioStreams = 0;
    for (const auto& stream : info.at("streams")) {
        if (stream.at("codec_type") != "audio") continue;
        ++audioStreams;
        EXPECT_EQ(stream.at("codec_name"), "aac");
        EXPECT_EQ(stream.at("sample_rate"), "44100");
        EXPECT_EQ(stream.at("channels"), 2);
        EXPECT_NEAR(probedDouble(stream, "duration"), 2.0, 0.03);
    }
    EXPECT_EQ(audioStreams, 1);
    EXPECT_NEAR(probedDouble(info.at("format"), "duration"), 2.0, 0.03)
        << "the audio outlasts the 1 s of video";

    // The tone is there at its level: a sine at half scale has an RMS of -9 dB.
    const auto measured = test::runProgram(
        {"ffmpeg", "-nostdin", "-i", out.string(), "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(measured.err, match, std::regex("mean_volume: (-?[0-9.]+) dB")))
        << measured.err;
    EXPECT_NEAR(std::stod(match[1]), -9.0, 1.0);

    const auto badSine =
        test::runProgram({test::devTool().string(), "mp4", "--pattern", "noise", "--size", "32x32",
                          "--frames", "1", "--fps", "30", "--sine", "440", "--out", out.string()});
    EXPECT_EQ(badSine.exitCode, 2);
}

double meanVolume(const std::filesystem::path& file, double from, double to) {
    const auto measured = test::runProgram(
        {"ffmpeg", "-nostdin", "-i", file.string(), "-map", "0:a", "-af",
         "atrim=" + std::to_string(from) + ":" + std::to_string(to) + ",volumedetect", "-f", "null", "-"});
    std::smatch match;
    if (!std::regex_search(measured.err, match, std::regex("mean_volume: (-?[0-9.]+) dB"))) return 0;
    return std::stod(match[1]);
}

TEST(Mp4File, AudioIsPlacedAtItsOwnTimeInAnyPCMLayout) {
    struct Row {
        const char* name;
        AudioFormat format;
    };
    const Row rows[] = {
        {"float stereo 48 kHz", AudioFormat{AudioFormat::SampleType::float32, 48000, 2}},
        {"16-bit mono 22.05 kHz", AudioFormat{AudioFormat::SampleType::int16, 22050, 1}},
        {"32-bit stereo 44.1 kHz", AudioFormat{AudioFormat::SampleType::int32, 44100, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Half a second of video; the tone plays from 1.0 s to 1.5 s with a hole from 1.2 to 1.3 s.
        AudioTrack tone = SyntheticAudioGenerator::sine(440, 0.2, row.format, 1024, MediaTime(1, 1));
        for (auto& buffer : SyntheticAudioGenerator::sine(440, 0.2, row.format, 1024, MediaTime(13, 10)))
            tone.push_back(buffer);
        const auto out = test::makeTempDir() / "placed.mp4";
        ASSERT_TRUE(VideoEncoder::encode({{test::solidBGRA(32, 32, {0, 0, 0, 255}), 0.5, std::nullopt}}, 2,
                                         {tone}, out));
        const auto info = test::probe(out);
        EXPECT_NEAR(probedDouble(info.at("format"), "duration"), 1.5, 0.03);
        EXPECT_LT(meanVolume(out, 0.05, 0.9), -60.0) << "silence before the tone";
        EXPECT_NEAR(meanVolume(out, 1.02, 1.18), -9.0, 1.5) << "the tone";
        EXPECT_LT(meanVolume(out, 1.22, 1.28), -40.0) << "the hole stays silent";
        EXPECT_NEAR(meanVolume(out, 1.32, 1.48), -9.0, 1.5) << "the tone after the hole";
    }
}

TEST(Mp4File, PicturesAreDrawnOverBlackOnAnEvenCanvas) {
    // An odd first frame with a transparent half; then a frame of another size, stretched.
    std::vector<uint8_t> halfClear(33 * 17 * 4, 0);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = halfClear.data() + (y * 33 + x) * 4;
            p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255; // green, opaque
        }
    const std::vector<ProcessedFrame> frames = {
        {Image::adopt(33, 17, std::move(halfClear)), 0.1, std::nullopt},
        {test::solidBGRA(66, 40, {0, 0, 220, 255}), 0.1, std::nullopt}, // red
    };
    const auto out = test::makeTempDir() / "canvas.mp4";
    ASSERT_TRUE(VideoEncoder::encode(frames, 10, {}, out));

    const auto info = test::probe(out);
    EXPECT_EQ(info["streams"][0].at("width"), 34);
    EXPECT_EQ(info["streams"][0].at("height"), 18);
    const auto rgb = test::decodeRGB(out, 34, 18);
    ASSERT_GE(rgb.count(), 2u);
    EXPECT_TRUE(test::colourNear(rgb.pixel(0, 6, 8), {0, 200, 0}, 24));
    EXPECT_TRUE(test::colourNear(rgb.pixel(0, 26, 8), {0, 0, 0}, 24)) << "transparent is black";
    EXPECT_TRUE(test::colourNear(rgb.pixel(1, 2, 2), {220, 0, 0}, 24)) << "stretched to the content size";
    EXPECT_TRUE(test::colourNear(rgb.pixel(1, 30, 14), {220, 0, 0}, 24));
}

TEST(Mp4File, ARecordingsStoredFramesBecomeAMovieOfTheKeptFrames) {
    // Three pictures held ten frames each, recorded at 30 fps into the frame file a recorder
    // writes; the annotation hook draws a white square into the top-left corner.
    DiskFrameWriter writer;
    const std::array<std::array<uint8_t, 4>, 3> colours = {
        {{0, 0, 220, 255}, {0, 200, 0, 255}, {220, 0, 0, 255}}};
    for (const auto& colour : colours) {
        const auto blob = ImageCodec::encodeJPEG(test::solidBGRA(320, 240, colour), 0.9).value();
        for (int i = 0; i < 10; ++i)
            writer.append(blob);
    }
    const auto store = writer.finalize();
    const auto annotate = [](const Image& image, double) {
        std::vector<uint8_t> pixels(image.bytes(), image.bytes() + image.byteCount());
        for (int y = 0; y < 40; ++y)
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.bytesPerRow(), 40 * 4,
                        uint8_t{255});
        return Image::adopt(image.width(), image.height(), image.bytesPerRow(), std::move(pixels));
    };

    const auto folder = test::makeTempDir();
    struct Row {
        bool deduplicate;
        const char* frames; // the kept frames
    };
    for (const Row row : {Row{true, "3"}, Row{false, "30"}}) {
        SCOPED_TRACE(row.deduplicate ? "deduplicating" : "every frame");
        const auto out = folder / "recording.mp4";
        ASSERT_TRUE(VideoEncoder::encodeCompressed(*store, 30, row.deduplicate, out, {}, {}, annotate));
        const auto info = test::probe(out);
        ASSERT_EQ(info.at("streams").size(), 1u);
        const auto& video = info["streams"][0];
        EXPECT_EQ(video.at("codec_name"), "h264");
        EXPECT_EQ(video.at("profile"), "High");
        EXPECT_EQ(video.at("nb_frames"), row.frames);
        EXPECT_NEAR(probedDouble(video, "duration"), 1.0, 1e-6);

        // At a constant 30 fps the pictures change at 1/3 and 2/3 of a second.
        const auto rgb = test::decodeRGB(out, 320, 240);
        ASSERT_GE(rgb.count(), 3u);
        EXPECT_TRUE(test::colourNear(rgb.pixel(0, 10, 10), {255, 255, 255}, 24)) << "annotated";
        EXPECT_TRUE(test::colourNear(rgb.pixel(0, 200, 200), {220, 0, 0}, 24));
        EXPECT_TRUE(test::colourNear(rgb.pixel(rgb.count() / 2, 200, 200), {0, 200, 0}, 24));
        EXPECT_TRUE(test::colourNear(rgb.pixel(rgb.count() - 1, 200, 200), {0, 0, 220}, 24));
    }
}

struct ProbedPacket {
    double start = 0, length = 0;
};

// Every video packet as ffprobe reads it (where it starts and how long it lasts), in
// presentation order.
std::vector<ProbedPacket> probedVideoPackets(const std::filesystem::path& file) {
    const auto result =
        test::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time,duration_time", "-print_format", "json", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto probed = nlohmann::json::parse(result.out);
    std::vector<ProbedPacket> packets;
    for (const auto& packet : probed.at("packets"))
        packets.push_back({probedDouble(packet, "pts_time"), probedDouble(packet, "duration_time")});
    std::sort(packets.begin(), packets.end(),
              [](const ProbedPacket& a, const ProbedPacket& b) { return a.start < b.start; });
    return packets;
}

TEST(Mp4File, EveryFrameIsWrittenWhateverItsDelay) {
    // Starts that round onto an earlier 1/600 s tick move to the next free one; the frames after
    // them keep their own times, and the movie still lasts as long as the delays add up to.
    struct Row {
        const char* name;
        std::vector<double> delays;
        std::vector<double> starts; // seconds, and where the movie ends last
    };
    const Row rows[] = {
        {"a tiny first delay", {0.0004, 0.1, 0.1, 0.1}, {0, 1.0 / 600, 0.1, 0.2, 0.3}},
        {"thirty tiny delays, then a normal one",
         [] {
             std::vector<double> delays(30, 0.0001);
             delays.push_back(0.25);
             return delays;
         }(),
         [] {
             std::vector<double> starts;
             for (int k = 0; k <= 30; ++k)
                 starts.push_back(k / 600.0);
             starts.push_back(152 / 600.0); // 0.003 + 0.25, on its own time
             return starts;
         }()},
        {"steady delays", {0.1, 0.1, 0.1}, {0, 0.1, 0.2, 0.3}},
        {"varying delays", {0.5, 0.05, 0.05, 0.3, 0.1}, {0, 0.5, 0.55, 0.6, 0.9, 1.0}},
    };
    const auto folder = test::makeTempDir();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ProcessedFrame> frames;
        for (std::size_t i = 0; i < row.delays.size(); ++i)
            frames.push_back({test::solidBGRA(32, 32, {static_cast<uint8_t>(i * 8), 80, 160, 255}),
                              row.delays[i], std::nullopt});
        std::vector<std::pair<int, int>> progress;
        const auto out = folder / "timed.mp4";
        ASSERT_TRUE(VideoEncoder::encode(frames, 30, {}, out,
                                         [&](int done, int total) { progress.emplace_back(done, total); }));
        ASSERT_EQ(progress.size(), frames.size());
        EXPECT_EQ(progress.back(),
                  std::make_pair(static_cast<int>(frames.size()), static_cast<int>(frames.size())));

        const auto info = test::probe(out);
        const double end = row.starts.back();
        EXPECT_EQ(info["streams"][0].at("nb_frames"), std::to_string(frames.size()));
        EXPECT_NEAR(probedDouble(info.at("format"), "duration"), end, 1e-3);
        // Each picture lasts until the next one starts, the last one until the end.
        const auto packets = probedVideoPackets(out);
        ASSERT_EQ(packets.size(), frames.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_NEAR(packets[i].start, row.starts[i], 1e-3) << "frame " << i;
            EXPECT_NEAR(packets[i].start + packets[i].length, row.starts[i + 1], 1e-3) << "frame " << i;
        }

        // Our reader sees every picture, its own, at its start.
        const auto decoded = VideoDecoder::decode(out);
        ASSERT_EQ(decoded.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("decoded frame " + std::to_string(i));
            EXPECT_NEAR(decoded[i].timestamp, row.starts[i], 1e-3);
            EXPECT_NEAR(decoded[i].image.pixelBGRA(16, 16)[0], static_cast<int>(i) * 8, 3);
        }
    }
}

TEST(Mp4File, StillPicturesLastTheirWholeTimeInAnotherReader) {
    // What a run of two still segments renders (2 s and 1 s of a window that never changes): the
    // first picture held until the crossfade, nine blended frames at 30 fps, the second picture
    // held to the end; and a movie that moves for a second and then holds still for two. Readers
    // take each picture's length from the file's sample table: a picture that lasts less there
    // than its time ends the movie early for them.
    const auto delays = [](double first, int thirtieths, double last) {
        std::vector<double> list{first};
        list.insert(list.end(), static_cast<std::size_t>(thirtieths), 1.0 / 30);
        list.push_back(last);
        return list;
    };
    struct Row {
        const char* name;
        std::vector<double> delays; // 3 s in all
    };
    const Row rows[] = {
        {"two still segments joined by a crossfade", delays(56.0 / 30, 9, 25.0 / 30)},
        {"a moving second, then a still picture for two", delays(1.0 / 30, 29, 2.0)},
    };
    const auto folder = test::makeTempDir();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ProcessedFrame> frames;
        for (std::size_t i = 0; i < row.delays.size(); ++i)
            frames.push_back({test::solidBGRA(64, 48, {static_cast<uint8_t>(i * 6), 90, 40, 255}),
                              row.delays[i], std::nullopt});
        const auto out = folder / "still.mp4";
        ASSERT_TRUE(VideoEncoder::encode(frames, 30, {}, out));

        // Each picture lasts until the next one starts, and the last one until the end.
        const auto packets = probedVideoPackets(out);
        EXPECT_EQ(packets.size(), frames.size());
        double end = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_NEAR(packets[i].start, end, 1e-3) << "packet " << i;
            end = packets[i].start + packets[i].length;
        }
        EXPECT_NEAR(end, 3.0, 1e-3);

        // Another program re-encoding the file keeps all three seconds (give or take a frame).
        const auto again = folder / "again.mp4";
        test::ffmpeg({"-i", out.string(), "-c:v", "libx264", again.string()});
        EXPECT_NEAR(probedDouble(test::probe(again).at("format"), "duration"), 3.0, 1.0 / 30 + 1e-3);
    }
}

// Leaves the freed heap filled with `value`, as a long-running program leaves it: a library that
// reads memory it never wrote then gives other bytes than it does over fresh, zeroed pages.
void refillFreedHeap(uint8_t value) {
    std::vector<std::vector<uint8_t>> blocks;
    for (std::size_t size = 512; size <= std::size_t{1} << 20; size *= 2)
        for (int k = 0; k < 8; ++k)
            blocks.emplace_back(size, value);
}

TEST(Mp4File, TheSameFramesGiveTheSameBytesWhateverTheHeapHolds) {
    // A width that is no multiple of 16, a bar moving over a gradient, then a still stretch with
    // long delays: frames whose bytes depended on the heap while x264 used its AVX-512 kernels.
    std::vector<ProcessedFrame> frames;
    const auto picture = [](int position) { return test::barOverGradient(100, 66, position, 10); };
    for (int i = 0; i < 12; ++i)
        frames.push_back({picture(i * 7), 0.1, std::nullopt});
    for (int i = 0; i < 4; ++i)
        frames.push_back({picture(84), 0.9, std::nullopt});
    for (int i = 0; i < 12; ++i)
        frames.push_back({picture(84 - i * 7), 0.13, std::nullopt});

    const auto folder = test::makeTempDir();
    std::vector<std::vector<uint8_t>> files;
    for (const uint8_t fill : {0x00, 0xA5, 0x00, 0x5A}) {
        SCOPED_TRACE(static_cast<int>(fill));
        refillFreedHeap(fill);
        const auto out = folder / "same.mp4";
        ASSERT_TRUE(VideoEncoder::encode(frames, 10, {}, out));
        files.push_back(test::readFileBytes(out));
        EXPECT_TRUE(files.back() == files.front());
    }
}

TEST(Mp4File, ReplacesTheDestinationOnlyWhenComplete) {
    const auto folder = test::makeTempDir();
    const auto out = folder / "movie.mp4";
    std::ofstream(out) << "earlier";
    ASSERT_TRUE(
        VideoEncoder::encode({{test::solidBGRA(16, 16, {1, 2, 3, 255}), 0.2, std::nullopt}}, 5, {}, out));
    EXPECT_EQ(test::probe(out).at("streams").size(), 1u);
    EXPECT_EQ(test::fileNames(folder), std::vector<std::string>{"movie.mp4"});

    const auto missing = folder / "no-such-folder" / "movie.mp4";
    EXPECT_THROW(
        VideoEncoder::encode({{test::solidBGRA(16, 16, {1, 2, 3, 255}), 0.2, std::nullopt}}, 5, {}, missing),
        MediaWriterCreationError);
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

// The writer's file is a fresh part file: it never opens what is already there, a link
// included, and a cancelled writer leaves the caller an unfinished file to remove.
TEST(Mp4File, TheWriterCreatesItsFileExclusively) {
    const auto folder = test::makeTempDir();
    VideoWriterSettings settings;
    settings.width = 16;
    settings.height = 16;
    test::writeFileBytes(folder / "existing.mp4", {'o', 'l', 'd'});
    test::writeFileBytes(folder / "target", {'t'});
    std::filesystem::create_symlink(folder / "target", folder / "link.mp4");
    for (const char* name : {"existing.mp4", "link.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(makeFFmpegMediaWriter(folder / name, settings), MediaWriterCreationError);
    }
    EXPECT_EQ(test::readFileText(folder / "existing.mp4"), "old");
    EXPECT_EQ(test::readFileText(folder / "target"), "t");

    auto writer = makeFFmpegMediaWriter(folder / "fresh.mp4", settings);
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime::zero());
    ASSERT_TRUE(writer->videoInput().append(test::solidBGRA(16, 16, {1, 2, 3, 255}), MediaTime::zero()));
    writer->cancelWriting();
    EXPECT_EQ(writer->status(), MediaWriter::Status::cancelled);
    writer.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "fresh.mp4"));
}

} // namespace
} // namespace movlark
