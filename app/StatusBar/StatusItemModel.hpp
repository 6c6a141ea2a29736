#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingPhase.hpp"
#include "StatusBar/StatusIconAppearance.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace movlark {

// What the tray icon shows, without a toolkit: the phase's picture, tint and texts, the blink
// while recording (0.5 s per half cycle, shown then hidden) and the gear turning 4° every 1/15 s
// while encoding, the save step after it, the encoding percentage in the tool tip, and the command-line tool update flag.
// The timers are work posted on the injected executor; whether motion is wanted is asked when an
// animation would start and again on every tick. Main thread.
class StatusItemModel {
public:
    // The tray icon as the model drives it.
    class View {
    public:
        virtual ~View() = default;
        // The picture of `appearance`, upright, with its tint, tool tip and accessible text.
        virtual void show(const StatusIconAppearance& appearance) = 0;
        // The picture shown last, redrawn turned by `angleDegrees` (counter-clockwise); nothing
        // else changes.
        virtual void setImageAngle(double angleDegrees) = 0;
        // 1 fully shown, 0 fully hidden.
        virtual void setOpacity(double opacity) = 0;
        virtual void setToolTip(const std::string& toolTip) = 0;
    };

    static constexpr double kBlinkIntervalSeconds = 0.5;
    static constexpr double kGearIntervalSeconds = 1.0 / 15.0;
    static constexpr double kGearStepDegrees = 4.0;

    // `shouldAnimate` answers whether motion is wanted now (MotionPreference::shouldAnimate).
    StatusItemModel(MainExecutor& executor, View& view, std::function<bool()> shouldAnimate);
    ~StatusItemModel();
    StatusItemModel(const StatusItemModel&) = delete;
    StatusItemModel& operator=(const StatusItemModel&) = delete;

    // Stops the animations the phase does not have, shows its row and starts its animation;
    // `format` is the one an encoding phase names (kept for its progress and save steps).
    void updateIcon(RecordingPhase phase, OutputFormat format = OutputFormat::gif);
    // A progress value of the encoding; shown only while `currentPhase` is encoding.
    void encodingProgressChanged(double progress, RecordingPhase currentPhase);
    // The stop and save's save step began or ended (RecordingState::isSavingToDisk). While it
    // runs in the encoding phase the icon says so, still, and encoding progress is not shown.
    void savingChanged(bool saving, RecordingPhase currentPhase);
    // A newer command-line tool is (or is no longer) known; the idle icon follows at once.
    void setCLIUpdateAvailable(bool available, RecordingPhase currentPhase);

    bool hasCLIUpdate() const { return hasCLIUpdate_; }
    bool isBlinking() const { return blinkTimer_.has_value(); }
    bool blinkVisible() const { return blinkVisible_; }
    bool isTurningGear() const { return gearTimer_.has_value(); }
    double encodingAngle() const { return encodingAngle_; }

private:
    void startBlinking();
    void stopBlinking();
    void blinkTick();
    void startEncodingAnimation();
    void stopEncodingAnimation();
    void gearTick();

    MainExecutor& executor_;
    View& view_;
    std::function<bool()> shouldAnimate_;
    // Work still queued when the model goes finds this false and does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool hasCLIUpdate_ = false;
    bool saving_ = false;
    OutputFormat format_ = OutputFormat::gif;
    bool blinkVisible_ = true;
    double encodingAngle_ = 0;
    std::optional<ScheduledTask> blinkTimer_;
    std::optional<ScheduledTask> gearTimer_;
};

} // namespace movlark
