#pragma once

#include "Capture/CaptureSource.hpp"
#include "Scripting/ScriptEngine.hpp"
#include "Scripting/ScriptParser.hpp"
#include "support/FakeScriptPlatform.hpp"

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace movlark::test {

// A recording that only counts frames: what the waits and spotlights read of a recorder.
class CountingRecorder : public CaptureSource {
public:
    explicit CountingRecorder(double scale = 2.0) : scale_(scale) {}
    int64_t frameCount() const override { return frames.load(); }
    double scaleFactor() const override { return scale_; }
    Rect effectiveFrame() const override { return {}; }
    bool isRegionCapture() const override { return false; }
    std::vector<TimestampedFrame> stopAndCollectFrames() override { return {}; }
    std::vector<AudioSampleBufferRef> collectAudioSamples() override { return {}; }

    std::atomic<int64_t> frames{0};

private:
    double scale_;
};

// An engine on fakes with everything it prints kept in `transcript`: lines end in "\n",
// partial texts are kept as they came.
struct EngineOnFakes {
    explicit EngineOnFakes(bool quiet = false, bool profile = false)
        : engine(quiet, profile,
                 ScriptEngine::Output([this](const std::string& line) { transcript += line + "\n"; },
                                      [this](const std::string& text) { transcript += text; },
                                      [this] { return terminal; }),
                 fakes.platform()) {}

    // Runs the statements one after another as the run would, without its preflight and end.
    void statements(const std::string& script) {
        for (const LocatedInstruction& statement : ScriptParser().parse(script))
            engine.executeInstruction(statement);
    }

    // Puts a recording in place (as recording start would) and returns it.
    std::shared_ptr<CountingRecorder> startRecording(double scale = 2.0) {
        auto recorder = std::make_shared<CountingRecorder>(scale);
        engine.activeRecorder = recorder;
        engine.recordingStartTime = fakes.clock->now();
        engine.segmentEffects.clear();
        return recorder;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(transcript);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    FakeScriptPlatform fakes;
    std::string transcript;
    bool terminal = false; // whether the engine's standard output counts as a terminal
    ScriptEngine engine;
};

} // namespace movlark::test
