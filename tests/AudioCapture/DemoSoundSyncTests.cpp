// An MP4 demo recorded with sound while the sound devices are idle, as a desktop leaves them
// between sounds: a tone that starts at the instant the picture changes colour starts at that
// frame in the file, and the sound lasts as long as the picture. Runs `movlark run` against a
// private X server and a private PulseAudio server.
#include "Platform/X11Connection.hpp"
#include "support/PulseAudioSession.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hostTool = MOVLARK_HOST_TOOL;

// A number ffprobe printed; none for "N/A" and the like.
std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return value;
}

// A connection to the test's PulseAudio server with one stream, run on a thread of its own.
class PulseStream {
public:
    explicit PulseStream(const char* name) {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
        pa_context_set_state_callback(context_, &PulseStream::wake, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0)
            throw std::runtime_error("cannot reach the test's PulseAudio server");
        Lock lock(loop_);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                throw std::runtime_error("the test's PulseAudio server refused the connection");
            pa_threaded_mainloop_wait(loop_);
        }
    }
    ~PulseStream() {
        {
            Lock lock(loop_);
            if (stream_) {
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

protected:
    struct Lock {
        explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    // A new stream of 48 kHz stereo floats; call with the loop locked.
    void makeStream(const char* name) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
        stream_ = pa_stream_new(context_, name, &spec, nullptr);
        pa_stream_set_state_callback(stream_, &PulseStream::wake, this);
    }
    // Waits, with the loop locked, until the stream is ready.
    void awaitReady(const std::string& what) {
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) throw std::runtime_error("cannot " + what);
            pa_threaded_mainloop_wait(loop_);
        }
    }
    static void wake(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }
    static void wake(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }
    static void done(pa_stream*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

// A tone queued on a sink but held (a corked stream, which leaves the sink idle) until start():
// the sound then begins within the sink's latency, without a process or connection to set up.
class HeldTone : public PulseStream {
public:
    HeldTone(const std::string& sink, double seconds, double frequency) : PulseStream("movlark-test-tone") {
        std::vector<float> samples;
        const auto frames = static_cast<std::size_t>(seconds * 48000);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto value = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * double(i) / 48000));
            samples.push_back(value);
            samples.push_back(value);
        }
        Lock lock(loop_);
        makeStream("tone");
        const auto bytes = static_cast<uint32_t>(samples.size() * sizeof(float));
        pa_buffer_attr attributes{bytes, bytes, bytes, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
        pa_stream_connect_playback(stream_, sink.c_str(), &attributes, PA_STREAM_START_CORKED, nullptr,
                                   nullptr);
        awaitReady("queue a tone on " + sink);
        pa_stream_write(stream_, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    // Lets the tone play; returns once the server has taken the request.
    void start() {
        Lock lock(loop_);
        pa_operation* operation = pa_stream_cork(stream_, 0, &PulseStream::done, this);
        while (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        if (operation) pa_operation_unref(operation);
    }
};

// Listens to a sink's monitor, as a capture of it does, to learn when the sink is rendering.
// An idle null sink sleeps through up to two seconds it rendered ahead before anyone listened;
// once a capture has asked it for a short latency it can take back no more than that, so a
// sound started before it wakes only plays (and is heard by the capture) when it wakes. Such a
// tone would start long after the colour changed; the product would place it correctly, late.
class SinkListener : public PulseStream {
public:
    explicit SinkListener(const std::string& sink) : PulseStream("movlark-test-listener") {
        Lock lock(loop_);
        makeStream("listener");
        pa_stream_set_read_callback(stream_, &SinkListener::onRead, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = 48000 / 50 * 2 * sizeof(float); // 20 ms, as the capture asks
        pa_stream_connect_record(stream_, (sink + ".monitor").c_str(), &attributes, PA_STREAM_ADJUST_LATENCY);
        awaitReady("listen to " + sink);
    }

    // Waits until the sink has rendered something since the listener started; false after `limit`.
    bool awaitRendering(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!heard_) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    static void onRead(pa_stream* stream, size_t, void* self) {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            pa_stream_drop(stream);
            static_cast<SinkListener*>(self)->heard_ = true;
        }
    }

    std::atomic<bool> heard_ = false;
};

// A red window at the top-left corner that turns green on request.
class ColourPanel {
public:
    explicit ColourPanel(uint16_t width, uint16_t height) : width_(width), height_(height) {
        window_ = xcb_generate_id(x_.get());
        const uint32_t values[] = {0xFF0000, 1};
        xcb_create_window(x_.get(), XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x_.screen().root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        gc_ = xcb_generate_id(x_.get());
        xcb_create_gc(x_.get(), gc_, window_, 0, nullptr);
        xcb_map_window(x_.get(), window_);
        fill(0xFF0000);
    }
    void fill(uint32_t colour) {
        xcb_change_gc(x_.get(), gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, width_, height_};
        xcb_poly_fill_rectangle(x_.get(), window_, gc_, 1, &all);
        // A round trip: the server has drawn it when this returns.
        free(xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
    }

private:
    X11Connection x_;
    uint16_t width_, height_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// The time of the first video frame whose middle is green.
std::optional<double> greenFrom(const fs::path& movie) {
    RunResult times = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "frame=best_effort_timestamp_time", "-of", "csv=p=0", movie.string()});
    RunResult colours = runProgram({"ffmpeg", "-v", "error", "-i", movie.string(), "-vf",
                                    "crop=16:16:iw/2-8:ih/2-8,scale=1:1", "-vsync", "passthrough", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", "-"});
    // One time a frame; ffprobe may add empty lines (side data) between them.
    std::vector<double> frameTimes;
    for (const std::string& line : splitLines(times.out))
        if (std::optional<double> time = number(line)) frameTimes.push_back(*time);
    for (std::size_t i = 0; i < frameTimes.size() && (i + 1) * 3 <= colours.out.size(); ++i) {
        const auto red = static_cast<uint8_t>(colours.out[i * 3]),
                   green = static_cast<uint8_t>(colours.out[i * 3 + 1]);
        if (green > 128 && red < 128) return frameTimes[i];
    }
    return std::nullopt;
}

// The start of the first 10 ms block of the first audio track that is louder than -30 dB.
std::optional<double> soundFrom(const fs::path& movie) {
    RunResult levels =
        runProgram({"ffmpeg", "-v", "error", "-i", movie.string(), "-map", "0:a:0", "-af",
                    "asetnsamples=480,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats."
                    "Overall.RMS_level:file=-",
                    "-f", "null", "-"});
    const std::regex time("pts_time:([0-9.]+)"), level("RMS_level=(\\S+)");
    std::optional<double> at;
    for (const std::string& line : splitLines(levels.out + levels.err)) {
        std::smatch match;
        if (std::regex_search(line, match, time)) at = number(match[1]);
        if (std::regex_search(line, match, level) && at && number(match[1]).value_or(-1000) > -30) return at;
    }
    return std::nullopt;
}

// The duration of each stream, video first.
std::vector<double> streamDurations(const fs::path& movie) {
    std::vector<double> durations;
    for (const char* stream : {"v:0", "a:0"}) {
        RunResult probe = runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                      "stream=duration", "-of", "csv=p=0", movie.string()});
        durations.push_back(number(probe.out).value_or(-1));
    }
    return durations;
}

class DemoSoundSync : public XvfbTest {};

TEST_F(DemoSoundSync, AToneAtAColourChangeStartsAtThatFrame) {
    requireProgram("ffmpeg", "ffmpeg");
    requireProgram("ffprobe", "ffmpeg");
    struct Case {
        const char* audio;
        std::vector<std::string> sinks; // where the tone plays
    };
    // The microphone is a null sink's monitor passed off as an input, so that a tone can be
    // played into it.
    const std::vector<Case> cases = {
        {"system", {"test_sink"}},
        {"mic", {"voice"}},
        {"both", {"test_sink", "voice"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.audio);
        PulseAudioSession pulse({.microphone = false});
        ASSERT_TRUE(pulse.started());
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"load-module", "module-null-sink", "sink_name=voice"},
                 {"load-module", "module-remap-source", "source_name=voice_mic", "master=voice.monitor"},
                 {"set-default-source", "voice_mic"}}) {
            RunResult done = pulse.pactl(args);
            ASSERT_EQ(done.exitCode, 0) << done.err;
        }
        std::vector<std::unique_ptr<HeldTone>> tones;
        for (const std::string& sink : row.sinks)
            tones.push_back(std::make_unique<HeldTone>(sink, 1.0, 880));
        ColourPanel panel(320, 240);

        const fs::path folder = makeTempDir("sync");
        const fs::path out = folder / "sync.mp4";
        std::ofstream(folder / "demo.mvlk")
            << "set fps 30\nset format mp4\nset output \"" << out.string()
            << "\"\nrecord region 0 0 320 240 duration 5 audio " << row.audio << "\n";
        BackgroundProcess run({hostTool, "run", (folder / "demo.mvlk").string()}, true);
        std::optional<std::string> line;
        while ((line = run.readLine(20s)) && !line->starts_with("Recording region")) {
        }
        ASSERT_TRUE(line) << "the recording never started";
        // The sinks were idle when the recording started; the tone starts once they render again
        // for the capture, a while into the recording.
        for (const std::string& sink : row.sinks)
            ASSERT_TRUE(SinkListener(sink).awaitRendering(5s)) << sink << " never rendered";
        std::this_thread::sleep_for(500ms);
        panel.fill(0x00FF00);
        for (auto& tone : tones)
            tone->start();
        const std::string rest = run.readRest(60s);
        ASSERT_EQ(run.wait(30s), 0) << rest << run.readErrorLine(1s).value_or("");

        const std::optional<double> change = greenFrom(out);
        const std::optional<double> sound = soundFrom(out);
        ASSERT_TRUE(change) << "the picture never turned green in " << out;
        ASSERT_TRUE(sound) << "the tone is not in the sound";
        EXPECT_NEAR(*sound, *change, 0.1);
        const std::vector<double> durations = streamDurations(out);
        EXPECT_NEAR(durations[1], durations[0], 0.05)
            << "video " << durations[0] << " s, sound " << durations[1] << " s";
    }
}

// The loudest level of the first sound track, in dB; none when ffmpeg does not say.
std::optional<double> loudestLevel(const fs::path& movie) {
    RunResult volume = runProgram({"ffmpeg", "-v", "info", "-i", movie.string(), "-map", "0:a:0", "-af",
                                   "volumedetect", "-f", "null", "-"});
    std::smatch match;
    const std::string text = volume.out + volume.err;
    if (!std::regex_search(text, match, std::regex("max_volume: (\\S+) dB"))) return std::nullopt;
    return number(match[1]);
}

// The sound server is idle when these recordings start, as a desktop leaves it between sounds.
TEST_F(DemoSoundSync, SoundCoversThePictureFromItsFirstFrame) {
    requireProgram("ffmpeg", "ffmpeg");
    requireProgram("ffprobe", "ffmpeg");
    const fs::path folder = makeTempDir("start");
    auto scriptFor = [&](const fs::path& out, double seconds) {
        std::ofstream(folder / "demo.mvlk") << "set fps 30\nset format mp4\nset output \"" << out.string()
                                            << "\"\nrecord region 0 0 320 240 duration " << seconds
                                            << " audio system\n";
        return (folder / "demo.mvlk").string();
    };
    {
        SCOPED_TRACE("a tone started 0.3 s into the recording");
        PulseAudioSession pulse({.microphone = false});
        ASSERT_TRUE(pulse.started());
        HeldTone tone("test_sink", 1.0, 880);
        ColourPanel panel(320, 240);
        const fs::path out = folder / "early.mp4";
        BackgroundProcess run({hostTool, "run", scriptFor(out, 3)}, true);
        std::optional<std::string> line;
        while ((line = run.readLine(20s)) && !line->starts_with("Recording region")) {
        }
        ASSERT_TRUE(line) << "the recording never started";
        std::this_thread::sleep_for(300ms);
        panel.fill(0x00FF00);
        tone.start();
        const std::string rest = run.readRest(60s);
        ASSERT_EQ(run.wait(30s), 0) << rest << run.readErrorLine(1s).value_or("");
        const std::optional<double> change = greenFrom(out);
        const std::optional<double> sound = soundFrom(out);
        ASSERT_TRUE(change) << "the picture never turned green in " << out;
        ASSERT_TRUE(sound) << "the tone is not in the sound";
        EXPECT_LT(*change, 1.0) << "the colour changed early in the recording";
        EXPECT_NEAR(*sound, *change, 0.1);
    }
    {
        SCOPED_TRACE("a tone already playing when the recording starts");
        PulseAudioSession pulse({.microphone = false});
        ASSERT_TRUE(pulse.started());
        pulse.playToneIntoSink();
        const fs::path out = folder / "playing.mp4";
        BackgroundProcess run({hostTool, "run", scriptFor(out, 2)}, true);
        const std::string all = run.readRest(60s);
        ASSERT_EQ(run.wait(30s), 0) << all << run.readErrorLine(1s).value_or("");
        const std::optional<double> sound = soundFrom(out);
        ASSERT_TRUE(sound) << "the tone is not in the sound";
        EXPECT_LT(*sound, 0.05) << "the sound starts with the picture";
    }
}

TEST_F(DemoSoundSync, ARunThatFailsBeforeAnySoundKeepsASilentTrack) {
    requireProgram("ffmpeg", "ffmpeg");
    requireProgram("ffprobe", "ffmpeg");
    PulseAudioSession pulse({.microphone = false});
    ASSERT_TRUE(pulse.started());
    // A suspended output hands its monitor nothing: no sound ever arrives.
    RunResult suspended = pulse.pactl({"suspend-sink", "test_sink", "1"});
    ASSERT_EQ(suspended.exitCode, 0) << suspended.err;
    ColourPanel panel(320, 240);
    const fs::path folder = makeTempDir("failed");
    const fs::path out = folder / "failed.mp4";
    std::ofstream(folder / "demo.mvlk") << "set fps 30\nset format mp4\nset output \"" << out.string()
                                        << "\"\nrecord region 0 0 320 240 audio system\nwait 1\n"
                                           "capture-window app \"no-such-application-here\"\n";
    BackgroundProcess run({hostTool, "run", (folder / "demo.mvlk").string()}, true);
    const std::string all = run.readRest(60s);
    EXPECT_NE(run.wait(30s), 0) << "the run fails at its last line";
    ASSERT_TRUE(fs::exists(out)) << all;
    const std::vector<double> durations = streamDurations(out);
    EXPECT_GT(durations[0], 0.9);
    EXPECT_NEAR(durations[1], durations[0], 0.05)
        << "video " << durations[0] << " s, sound " << durations[1] << " s";
    const std::optional<double> loudest = loudestLevel(out);
    ASSERT_TRUE(loudest);
    EXPECT_LT(*loudest, -80) << "the track is silent";
}

} // namespace
} // namespace movlark::test
