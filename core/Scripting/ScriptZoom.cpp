// ScriptEngine `zoom` and `zoom-out`: a zoom marker in the running recording for the render,
// and, in page mode, the browser page zoomed for real.
#include "Scripting/ScriptEngine.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Scripting/ScriptDriverCalls.hpp"
#include "Driving/ScriptError.hpp"

#include <algorithm>

namespace movlark {

void ScriptEngine::executeZoom(const ScriptValue& query, double scale, double duration, ZoomMode mode,
                               std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const ElementQuery element = resolveQuery(query, line);
    const ElementRect rect = callDriver(line, [&] { return driver->resolveTarget(element); });
    // A page the browser zoomed shows the zoom itself: its marker is a page marker, which the
    // render leaves alone. Where the page cannot zoom, the marker zooms the picture instead.
    ZoomMode shown = mode;
    if (mode == ZoomMode::page) {
        try {
            driver->setRealZoom(element, scale);
        } catch (const DemoDriverError& error) {
            print("Warning: line " + std::to_string(line) + ": page zoom unavailable (" +
                  error.description() + "); using digital zoom.");
            shown = ZoomMode::digital;
        }
    }
    emitDemoEffect(DemoVisualEvent::Zoom{scale, shown}, rect, duration);
    emitCursor(rect, false, MouseButtonType::left);
}

void ScriptEngine::executeZoomOut(double duration, std::int64_t) {
    if (activeRecorder)
        segmentDemoEffects.push_back({DemoVisualEvent::Zoom{1.0, ZoomMode::digital}, Rect{},
                                      platform_.clock->now() - recordingStartTime, duration});
    // Only a browser page has a zoom of its own to reset; an application session refuses it.
    if (!cdpDriver || activeDriver != cdpDriver) return;

    // Resets that have finished are joined now, so a long script does not pile up threads.
    std::erase_if(zoomResets_, [](ZoomReset& reset) {
        if (!reset.finished->load()) return false;
        reset.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([driver = cdpDriver, finished](std::stop_token stop) {
        CurrentTask::Scope task(stop);
        try {
            driver->setRealZoom(ElementQuery{ElementTargetKind::text, " ", std::nullopt}, 1.0);
        } catch (...) {
            // The page simply stays zoomed; nothing waits for this reset.
        }
        finished->store(true);
    });
    zoomResets_.push_back({std::move(finished), std::move(thread)});
}

void ScriptEngine::stopZoomResets() {
    for (ZoomReset& reset : zoomResets_)
        reset.thread.request_stop();
}

void ScriptEngine::joinZoomResets() {
    for (ZoomReset& reset : zoomResets_)
        if (reset.thread.joinable()) reset.thread.join();
    zoomResets_.clear();
}

} // namespace movlark
