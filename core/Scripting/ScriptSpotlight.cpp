// ScriptEngine spotlight effects and window resizing.
#include "Scripting/ScriptEngine.hpp"

#include "Driving/ScriptError.hpp"

namespace movlark {

namespace {

// Geometry of one output line of a terminal window, in points.
constexpr double outputLineHeight = 18;
constexpr double outputLineInset = 4;
constexpr double scaleWithoutRecording = 2.0;
constexpr double widthWithoutWindow = 600; // not scaled

// How long a resized window is left to settle before the next statement.
constexpr double resizeSettleSeconds = 0.3;

} // namespace

void ScriptEngine::executeSpotlight(const SpotlightTarget& target, const ScriptValue& duration, bool shift,
                                    std::int64_t line) {
    const double seconds = context_.resolveDouble(duration, line);
    const double startTime = platform_.clock->now() - recordingStartTime;

    Rect rect;
    if (auto* region = target.as<SpotlightTarget::Region>()) {
        const double x = context_.resolveDouble(region->x, line);
        const double y = context_.resolveDouble(region->y, line);
        const double width = context_.resolveDouble(region->width, line);
        const double height = context_.resolveDouble(region->height, line);
        rect = Rect{x, y, width, height};
    } else {
        // Only the line index places the rectangle: lines counted from the top of the window at a
        // fixed terminal line height; the variable itself is not consulted.
        const auto& output = *target.as<SpotlightTarget::Stdout>();
        const double scale = activeRecorder ? activeRecorder->scaleFactor() : scaleWithoutRecording;
        const double height = outputLineHeight * scale;
        const double inset = outputLineInset * scale;
        const double width =
            activeWindow ? scale * activeWindow->frame.width - 2 * inset : widthWithoutWindow;
        rect = Rect{inset, static_cast<double>(output.lineIndex) * height + inset, width, height};
    }

    EffectAnnotation::Kind kind = EffectAnnotation::Spotlight{rect};
    if (shift && !segmentEffects.empty()) {
        if (auto* last = std::get_if<EffectAnnotation::Spotlight>(&segmentEffects.back().kind))
            kind = EffectAnnotation::SpotlightShift{last->rect, rect};
    }
    const EffectAnnotation annotation{kind, startTime, seconds};
    segmentEffects.push_back(annotation);
    context_.activeEffects.push_back(annotation);
}

void ScriptEngine::executeResize(std::int64_t width, std::int64_t height, std::int64_t line) {
    const std::optional<std::string> app = activeAppName ? activeAppName : lastCapturedAppName;
    if (!app) throw ScriptError::runtimeError(line, "'resize' requires a captured or recording window");
    windowManager->resizeWindow(*app, width, height);
    print("Resized to " + std::to_string(width) + "x" + std::to_string(height));
    sleepFixed(resizeSettleSeconds);
}

} // namespace movlark
