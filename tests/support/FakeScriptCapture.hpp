#pragma once

#include "Scripting/ScriptCapture.hpp"
#include "support/FakeRecorder.hpp"
#include "support/TestImages.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {

// The recording side of a fake script platform. Each started recorder is the next of
// `recordings` (a default FakeRecorder with one 4×4 frame when the queue is empty); the requests
// are kept for the test to inspect. Event captures and microphones hand over what the test put
// in `events` and `micAudio` for the next recording.
class FakeScriptCapture : public ScriptCapture {
public:
    class EventCapture : public ScriptEventCapture {
    public:
        EventCapture(std::vector<InputEvent> events, std::optional<double> startInstant)
            : events_(std::move(events)), startInstant_(startInstant) {}
        bool start() override {
            started = true;
            return true;
        }
        std::optional<double> startInstant() const override { return startInstant_; }
        std::vector<InputEvent> stopAndCollectEvents() override {
            stopped = true;
            return std::exchange(events_, {});
        }
        bool started = false;
        bool stopped = false;

    private:
        std::vector<InputEvent> events_;
        std::optional<double> startInstant_;
    };

    class Microphone : public ScriptMicrophone {
    public:
        Microphone(AudioTrack samples, std::string failure)
            : samples_(std::move(samples)), failure_(std::move(failure)) {}
        void start() override {
            if (!failure_.empty()) throw std::runtime_error(failure_);
            started = true;
        }
        AudioTrack stopAndCollect() override {
            stopped = true;
            return std::exchange(samples_, {});
        }
        bool started = false;
        bool stopped = false;

    private:
        AudioTrack samples_;
        std::string failure_;
    };

    std::shared_ptr<CaptureSource> startWindowRecorder(const WindowRequest& request) override {
        windowRequests.push_back(request);
        return next();
    }
    std::shared_ptr<CaptureSource> startRegionRecorder(const RegionRequest& request) override {
        regionRequests.push_back(request);
        return next();
    }
    std::shared_ptr<ScriptEventCapture> makeEventCapture() override {
        auto capture = std::make_shared<EventCapture>(std::exchange(events, {}), eventStartInstant);
        eventCaptures.push_back(capture);
        return capture;
    }
    std::shared_ptr<ScriptMicrophone> makeMicrophone() override {
        auto microphone = std::make_shared<Microphone>(std::exchange(micAudio, {}), micFailure);
        microphones.push_back(microphone);
        return microphone;
    }

    // What the next recordings give.
    std::deque<std::shared_ptr<FakeRecorder>> recordings;
    std::vector<InputEvent> events;
    std::optional<double> eventStartInstant;
    AudioTrack micAudio;
    std::string micFailure; // non-empty: the microphone's start throws this text
    // A start error for the next recorder (then cleared).
    std::function<void()> failNextStart;

    std::vector<WindowRequest> windowRequests;
    std::vector<RegionRequest> regionRequests;
    std::vector<std::shared_ptr<EventCapture>> eventCaptures;
    std::vector<std::shared_ptr<Microphone>> microphones;
    std::vector<std::shared_ptr<FakeRecorder>> started;

private:
    std::shared_ptr<CaptureSource> next() {
        if (failNextStart) std::exchange(failNextStart, {})();
        std::shared_ptr<FakeRecorder> recorder;
        if (recordings.empty()) {
            FakeRecorder::Options options;
            options.frames.emplace_back(solidBGRA(4, 4, {0, 0, 0, 255}), 0.0);
            recorder = std::make_shared<FakeRecorder>(options);
        } else {
            recorder = recordings.front();
            recordings.pop_front();
        }
        started.push_back(recorder);
        return recorder;
    }
};

} // namespace movlark::test
