// ScriptEngine and the iOS Simulator: `record simulator` and `tap`, through the driver, window
// raiser and clicker the host injected.
#include "Scripting/ScriptEngine.hpp"

#include "Capture/SimulatorDriver.hpp"
#include "Capture/SimulatorRecorder.hpp"
#include "Capture/SimulatorSession.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Scripting/ScriptEngineSimulatorHooks.hpp"
#include "Driving/ScriptError.hpp"

#include <cstdio>
#include <limits>

namespace movlark {

// Starts a simulator recording and sends taps to the device being recorded. executeRecordSimulator
// resolves the device, starts the recorder and only then sets the engine's active fields, so an
// exception from resolving or starting leaves them unchanged. The session it stores shares the
// driver and device with the recorder, and executeTap refuses to work without that session.
void ScriptEngine::executeRecordSimulator(const std::optional<ScriptValue>& deviceValue,
                                          std::optional<double> duration, std::int64_t line) {
    if (!simulatorDriver)
        throw ScriptError::runtimeError(line, "Simulator capture is unavailable in this context.");
    std::optional<std::string> target;
    if (deviceValue) target = context_.resolve(*deviceValue, line);
    const SimulatorDevice device = SimulatorRecorder::resolve(target, *simulatorDriver);

    std::optional<SimulatorDownscale::Function> downscale;
    const std::int64_t maxWidth = context_.intSetting("max-width", 800);
    // A limit below 1 leaves `downscale` unset, so the recorder gets no scaling function.
    if (maxWidth >= 1) {
        const ResolutionScaler scaler(
            static_cast<int>(std::min<std::int64_t>(maxWidth, std::numeric_limits<int>::max())));
        downscale = [scaler](const Image& image) { return scaler.scale(image); };
    }
    auto recorder = std::make_shared<SimulatorRecorder>(simulatorDriver, device, downscale);
    recorder->start();

    std::shared_ptr<WindowRaiser> raiser = simulatorWindowRaiser;
    if (!raiser) raiser = std::make_shared<NoopWindowRaiser>();
    std::shared_ptr<PointClicker> clicker = simulatorClicker;
    if (!clicker) clicker = std::make_shared<NoopClicker>();
    activeRecorder = recorder;
    activeSimulatorSession = std::make_shared<SimulatorSession>(simulatorDriver, device, raiser, clicker);
    activeIsRegionCapture = true;
    activeIsDeviceCapture = true;

    std::string text = "Recording simulator " + device.name;
    // The duration only shapes the message here; nothing in this method ends the recording.
    if (duration) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f", *duration);
        text += " for " + std::string(buffer) + "s";
    }
    print(text + "...");
}

void ScriptEngine::executeTap(const ScriptValue& xValue, const ScriptValue& yValue, std::int64_t line) {
    if (!activeSimulatorSession)
        throw ScriptError::runtimeError(line, "'tap' requires an active 'record simulator' capture.");
    const double x = context_.resolveDouble(xValue, line);
    const double y = context_.resolveDouble(yValue, line);
    // Calibrates only when the session has no calibration yet, so later taps can reuse it.
    if (!activeSimulatorSession->currentCalibration()) activeSimulatorSession->calibrate();
    // Read after calibrating, so the time that took is included in the tap's position in the
    // recording.
    const double at = platform_.clock->now() - recordingStartTime;
    activeSimulatorSession->tap({x, y}, at);
}

} // namespace movlark
