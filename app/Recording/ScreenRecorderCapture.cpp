/*
 * Adapts a ScreenRecorder to the CaptureRecorder interface. A start picks the recorder overload
 * that fits the target and resolves the screen to a live display first, except for a window. A
 * stop repackages the recorder's result, and the remaining calls forward to it unchanged. The
 * factory is the only way to get one and applies the free-space override before handing it out.
 */
#include "Recording/ScreenRecorderCapture.hpp"

#include "Platform/DisplayProvider.hpp"
#include "Recording/RecordingError.hpp"
#include "Recording/ScreenRecorder.hpp"

namespace movlark {

namespace {

class ScreenRecorderCapture : public CaptureRecorder {
public:
    explicit ScreenRecorderCapture(std::shared_ptr<RecordingClock> clock) : recorder_(std::move(clock)) {}

    // Not part of CaptureRecorder: the factory reaches the recorder through it while it still
    // holds the concrete type.
    ScreenRecorder& recorder() { return recorder_; }

    void start(const CaptureTarget& target, int fps, bool showCursor) override {
        // Windows are handled before the display lookup, so a window capture never fails here for
        // want of a display.
        if (target.kind == CaptureTarget::Kind::window)
            return recorder_.start(target.window, fps, showCursor);
        const DisplayInfo display = displayFor(target.screen);
        if (target.kind == CaptureTarget::Kind::fullScreen) return recorder_.start(display, fps, showCursor);
        recorder_.start(target.region, display, fps, showCursor);
    }

    CollectedFrames stopAndCollectFrameStore() override {
        ScreenRecorder::Recording recording = recorder_.stopAndCollectFrameStore();
        // The timeline is moved out of the local result into shared, read-only ownership, while
        // the store is shared as it is.
        return {recording.store, std::make_shared<const FrameTimeline>(std::move(recording.timeline))};
    }

    void pause() override { recorder_.pause(); }
    void resume() override { recorder_.resume(); }
    bool isDiskCritical() const override { return recorder_.isDiskCritical(); }
    double secondsSinceLastChange() const override { return recorder_.secondsSinceLastChange(); }
    int64_t lostFrames() const override { return recorder_.lostFrames(); }
    std::string writeFailure() const override { return recorder_.writeFailure(); }
    bool isTargetGone() override { return recorder_.isTargetGone(); }

private:
    // The display the screen stands for: by id, else the main one.
    static DisplayInfo displayFor(const RecordingScreen& screen) {
        auto provider = DisplayProvider::current();
        std::vector<DisplayInfo> displays = provider->activeDisplays();
        for (const DisplayInfo& display : displays)
            if (display.id == screen.displayID) return display;
        if (auto main = provider->mainDisplayID())
            for (const DisplayInfo& display : displays)
                if (display.id == *main) return display;
        // With no displays both loops above find nothing, so the empty list is caught here, before
        // front() would be undefined. Otherwise the first display stands in when neither the id
        // nor the main display matched.
        if (displays.empty()) throw RecordingError(RecordingError::Kind::noDisplay);
        return displays.front();
    }

    ScreenRecorder recorder_;
};

} // namespace

std::shared_ptr<CaptureRecorder> makeScreenRecorderCapture(std::shared_ptr<RecordingClock> clock,
                                                           std::optional<uint64_t> fakeFreeBytes) {
    auto capture = std::make_shared<ScreenRecorderCapture>(std::move(clock));
    // Tests for presence, not value, so an override of 0 bytes counts too. The lambda copies the
    // number because the recorder calls it long after this function has returned.
    if (fakeFreeBytes)
        capture->recorder().setAvailableDiskSpaceProvider(
            [bytes = *fakeFreeBytes] { return std::optional(bytes); });
    return capture;
}

} // namespace movlark
