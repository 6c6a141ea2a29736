/*
 * Connects the script capture interfaces to the real recorders. Window and region recorders are
 * already started when the caller gets them, while event captures and microphones are handed out
 * idle and need their own start call. SystemCapture keeps no reference to what it makes, so the
 * caller must hold the shared pointer for as long as it records.
 */
#include "Scripting/ScriptCapture.hpp"

#include "Audio/MicRecorder.hpp"
#include "Capture/EventCapture.hpp"
#include "Capture/RegionRecorder.hpp"
#include "Capture/WindowRecorder.hpp"

namespace movlark {

namespace {

// Holds the EventCapture by value, so the capture is destroyed together with this adapter.
class SystemEventCapture : public ScriptEventCapture {
public:
    bool start() override { return capture_.start(); }
    std::optional<double> startInstant() const override { return capture_.startInstant(); }
    std::vector<InputEvent> stopAndCollectEvents() override { return capture_.stopAndCollectEvents(); }

private:
    EventCapture capture_;
};

class SystemMicrophone : public ScriptMicrophone {
public:
    void start() override { recorder_.start(); }
    AudioTrack stopAndCollect() override { return recorder_.stopAndCollect(); }

private:
    MicRecorder recorder_;
};

class SystemCapture : public ScriptCapture {
public:
    std::shared_ptr<CaptureSource> startWindowRecorder(const WindowRequest& request) override {
        auto recorder = std::make_shared<WindowRecorder>();
        // Started before it is returned: if start throws, the exception leaves this method and the
        // caller never holds a recorder that is not running.
        recorder->start(request.window, request.fps, request.showCursor, request.cursorSmoothing,
                        request.cropRect, request.windowSourceRect, request.captureSystemAudio);
        return recorder;
    }

    std::shared_ptr<CaptureSource> startRegionRecorder(const RegionRequest& request) override {
        auto recorder = std::make_shared<RegionRecorder>();
        recorder->start(request.region, request.fps, request.showCursor, request.cursorSmoothing,
                        request.captureSystemAudio);
        return recorder;
    }

    std::shared_ptr<ScriptEventCapture> makeEventCapture() override {
        return std::make_shared<SystemEventCapture>();
    }

    std::shared_ptr<ScriptMicrophone> makeMicrophone() override {
        return std::make_shared<SystemMicrophone>();
    }
};

} // namespace

// The concrete class is local to this source file, so callers get one only through this factory.
std::shared_ptr<ScriptCapture> ScriptCapture::system() {
    return std::make_shared<SystemCapture>();
}

} // namespace movlark
