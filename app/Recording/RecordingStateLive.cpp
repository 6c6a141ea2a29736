// RecordingState: control while recording (keys, pause, annotations) and the settings the
// encoding takes from the preferences.
#include "Recording/RecordingStateSupport.hpp"

#include "Accessibility/Announcer.hpp"
#include "Encoding/VideoEncoderError.hpp"
#include "Processing/AnnotationRenderer.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/FailureCause.hpp"
#include "Recording/RecordingWindows.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/Localizer.hpp"

namespace movlark {

// ---- live control ----

void RecordingState::cancelFromUser() {
    // Cancelling an encoding takes the progress panel's confirmation or a trigger.
    if (phase() == RecordingPhase::encoding) return;
    cancelSelection();
}

void RecordingState::installKeyboardMonitor() {
    keyMonitor_.reset();
    keyMonitor_ =
        deps_.windows.installKeyMonitor([this, alive = std::weak_ptr<bool>(alive_)](const KeyEvent& event) {
            auto live = alive.lock();
            if (!live || !*live) return false;
            return handleKey(event);
        });
}

void RecordingState::removeKeyboardMonitor() {
    keyMonitor_.reset();
}

bool RecordingState::handleKey(const KeyEvent& event) {
    // A region recording's overlay holds the keyboard while it needs the keys itself (the
    // countdown, drawing, the text of a text annotation) and lets it go while the recording runs,
    // so that the recorded programs can be typed into. The window manager may then hand the focus
    // back to the window that had it before, the home window most often, where Return would open
    // the selected entry: so the recording's keys reach the recording from any window of ours. So
    // do the ready step's, which the window manager may take from the overlay the same way (its
    // arrows stay the overlay's, which moves the selection with them).
    const bool ready = phase() == RecordingPhase::ready;
    if (!ready && captureMode_ == CaptureMode::region &&
        (phase() == RecordingPhase::countdown ||
         (controlPanel_ && controlPanel_->isAnnotationToolbarVisible())))
        return false;
    if (ready || phase() == RecordingPhase::countdown) {
        switch (event.keyCode) {
        case KeyEvent::keyReturn:
        case KeyEvent::keySpace:
            if (ready)
                startRecordingFromReady();
            else if (controlPanel_ && controlPanel_->isCountdownRunning())
                controlPanel_->finishCountdown();
            return true;
        case KeyEvent::keyEscape:
            cancelSelection();
            return true;
        default:
            return false;
        }
    }
    // The keys stop the recording, not what comes after it: while the file is encoded they
    // belong to the window that has them (the progress panel's question above all, whose Escape
    // and Return a stop would otherwise swallow).
    if (phase() != RecordingPhase::recording && phase() != RecordingPhase::paused) return false;
    switch (event.keyCode) {
    case KeyEvent::keyS:
        if (event.modifierFlags & KeyEvent::shiftFlag)
            stopAndShare();
        else
            stopAndSaveToFile();
        return true;
    case KeyEvent::keyReturn:
        stopRecording();
        return true;
    case KeyEvent::keySpace:
        togglePause();
        return true;
    case KeyEvent::keyEscape:
        cancelFromUser();
        return true;
    default:
        return false;
    }
}

void RecordingState::togglePause() {
    if (!screenRecorder_) return;
    if (phase() == RecordingPhase::recording) {
        screenRecorder_->recorder->pause();
        annotationStore_->pauseRecording();
        transition(RecordingPhase::paused);
        if (controlPanel_) controlPanel_->updatePauseButton(true);
        if (RecordingStateSupport::analyticsOn()) deps_.services.writeAnalytics("recording_paused", {});
    } else if (phase() == RecordingPhase::paused) {
        screenRecorder_->recorder->resume();
        annotationStore_->resumeRecording();
        transition(RecordingPhase::recording);
        if (controlPanel_) controlPanel_->updatePauseButton(false);
        if (RecordingStateSupport::analyticsOn()) deps_.services.writeAnalytics("recording_resumed", {});
    }
}

void RecordingState::toggleAnnotationMode() {
    if (phase() != RecordingPhase::recording && phase() != RecordingPhase::paused) return;
    if (captureMode_ != CaptureMode::region) return;
    bool on = true;
    if (controlPanel_) {
        if (controlPanel_->isAnnotationToolbarVisible()) {
            controlPanel_->hideAnnotationMode();
            on = false;
        } else {
            controlPanel_->toggleAnnotationToolbar();
        }
    }
    if (overlayWindow_) overlayWindow_->setAnnotationMode(on);
}

void RecordingState::wireAnnotationCallbacks(ControlPanel::Callbacks& callbacks) {
    std::weak_ptr<bool> alive = alive_;
    callbacks.onAnnotationModeToggled = [this, alive](bool on) {
        if (auto live = alive.lock(); live && *live && overlayWindow_) overlayWindow_->setAnnotationMode(on);
    };
    callbacks.onAnnotationToolSelected = [this, alive](AnnotationTool tool) {
        auto live = alive.lock();
        if (!live || !*live) return;
        annotationStore_->setActiveTool(tool);
    };
    callbacks.onAnnotationColorSelected = [this, alive](AnnotationColor color) {
        auto live = alive.lock();
        if (!live || !*live) return;
        annotationStore_->setActiveColor(color);
    };
}

void RecordingState::wireHardStopCallbacks(ControlPanel::Callbacks& callbacks) {
    RecordingServices* services = &deps_.services;
    std::weak_ptr<bool> alive = alive_;
    callbacks.onDiskCriticalStop = [services, alive] {
        auto live = alive.lock();
        if (!live || !*live) return;
        std::string message =
            Localizer::text("recording.error.diskCriticalStop",
                            "Recording stopped: your disk is almost full. Frames captured so far were kept.");
        Announcer::shared().announce(message, AnnouncementPriority::high);
        services->notifyError(message);
    };
    callbacks.onTargetGoneStop = [services, alive] {
        auto live = alive.lock();
        if (!live || !*live) return;
        std::string message = Localizer::text("recording.error.windowClosedStop",
                                              "Recording stopped: the window being recorded was closed. What "
                                              "was recorded until then was kept.");
        Announcer::shared().announce(message, AnnouncementPriority::high);
        services->notifyError(message);
    };
}

RecordingState::FrameTransform RecordingState::buildFrameTransform() const {
    std::vector<Annotation> annotations = annotationStore_->annotations();
    if (annotations.empty()) return {};
    return [annotations = std::move(annotations)](const Image& image, double t) {
        return AnnotationRenderer::renderAnnotations(annotations, t, image);
    };
}

int RecordingState::effectiveFrameRate() {
    std::optional<int64_t> stored = SettingsManager::store().integer(PreferenceKey::frameRate);
    if (stored && frameRateFromRawValue(*stored)) return static_cast<int>(*stored);
    return 30;
}

// ---- effective encoding settings ----

bool RecordingState::effectiveFrameDiffing() {
    switch (SettingsManager::qualityPreset()) {
    case QualityPreset::low:
    case QualityPreset::balanced:
        return true;
    case QualityPreset::high:
        return false;
    case QualityPreset::custom:
        return SettingsManager::frameDiffing();
    }
    return false;
}

std::optional<int64_t> RecordingState::effectiveMaxFileSizeKB() {
    std::optional<int64_t> budget;
    switch (SettingsManager::qualityPreset()) {
    case QualityPreset::low:
        budget = 1024;
        break;
    case QualityPreset::balanced:
        budget = 3072;
        break;
    case QualityPreset::high:
        budget = 5120;
        break;
    case QualityPreset::custom:
        budget = SettingsManager::maxFileSizeKB();
        break;
    }
    // No budget unless it is positive and still a byte count once multiplied by 1024.
    if (!budget || *budget <= 0 || *budget > std::numeric_limits<int64_t>::max() / 1024) return std::nullopt;
    return budget;
}

WebPAnimationEncoder::Quality RecordingState::effectiveWebPQuality() {
    switch (SettingsManager::qualityPreset()) {
    case QualityPreset::low:
        return {50, false};
    case QualityPreset::balanced:
        return {75, false};
    case QualityPreset::high:
        return {90, false};
    case QualityPreset::custom:
        return {SettingsManager::webpQuality(), SettingsManager::webpLossless()};
    }
    return {};
}

std::string RecordingState::encodingFailureMessage(const std::exception_ptr& error, OutputFormat format,
                                                   const std::string& writeFailure, bool framesKept) {
    std::string cause = systemReason(error);
    if (cause.empty()) cause = writeFailure;
    // A disk that refused the file is the cause, and said first; the texts below would blame
    // the recording.
    if (const std::optional<std::string> disk = diskProblem(cause)) {
        const std::string outcome =
            framesKept ? Localizer::text("recording.error.framesKeptForNextStart",
                                         "The recorded frames are kept, and Movlark finishes the recording "
                                         "into the library when it next starts.")
                       : Localizer::text("recording.error.nothingSaved", "Nothing was saved.");
        return withCause(
            *disk + " " +
                Localizer::text("recording.error.encodingRefused", "Failed to encode the recording.") + " " +
                outcome,
            cause);
    }
    bool videoWriterError = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const VideoEncoderError&) {
            videoWriterError = true;
        } catch (...) {
        }
    }
    if (videoWriterError || format == OutputFormat::mp4)
        return withCause(
            Localizer::text("recording.error.videoWriterFailed",
                            "Failed to encode the video. The video writer stopped before the file "
                            "was finished, so nothing was saved."),
            cause);
    return withCause(Localizer::text("recording.error.encodingFailed",
                                     "Failed to encode GIF. The recording may "
                                     "have been too short or contained no frames."),
                     cause);
}

} // namespace movlark
