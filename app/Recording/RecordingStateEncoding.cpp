// RecordingState: the stop flows and the encoding passes that turn a capture into a file.
#include "Recording/RecordingStateSupport.hpp"

#include "Accessibility/Announcer.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Recording/FailureCause.hpp"
#include "Recording/RecordingFileName.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/TestHold.hpp"
#include "Shell/Trace.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace movlark {

// ---- encoding ----

bool RecordingState::encodeWithFileSizeRetry(const CollectedFrames& frames, int fps, int64_t loopCount,
                                             bool frameDiffing, OutputFormat format,
                                             const std::filesystem::path& destination,
                                             const FrameTransform& frameTransform,
                                             const std::vector<double>& splitTimes) {
    return encodePasses(frames, fps, loopCount, frameDiffing, format, destination, frameTransform, splitTimes,
                        sessionId_);
}

bool RecordingState::encodePasses(const CollectedFrames& frames, int fps, int64_t loopCount,
                                  bool frameDiffing, OutputFormat format,
                                  const std::filesystem::path& destination,
                                  const FrameTransform& frameTransform, const std::vector<double>& splitTimes,
                                  uint64_t session, int* passes) {
    const bool deduplicate = RecordingStateSupport::storedBoolean(PreferenceKey::deduplicateFrames);
    std::weak_ptr<bool> alive = alive_;
    MainExecutor& executor = deps_.executor;
    auto progress = [this, alive, session, &executor](int64_t done, int64_t total) {
        executor.post([this, alive, session, done, total] {
            auto live = alive.lock();
            if (!live || !*live || phase() != RecordingPhase::encoding || !isCurrent(session)) return;
            encodingProgress_.set(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
        });
    };
    RecordingEncoders::Request request;
    request.frameStore = frames.store;
    request.timeline = frames.timeline;
    request.fps = fps;
    request.maxFps = fps;
    request.loopCount = loopCount;
    request.frameDiffing = frameDiffing;
    request.deduplicate = deduplicate;
    request.format = format;
    request.destination = destination;
    request.progress = progress;
    request.frameTransform = frameTransform;
    request.splitTimes = splitTimes;

    if (format == OutputFormat::mp4) {
        Trace::record("pass", {{"pass", 1}, {"maxFps", fps}, {"frameDiffing", false}});
        return deps_.encoders.encodeVideo(request);
    }

    const std::optional<int64_t> budget = effectiveMaxFileSizeKB();
    const int allowedPasses = frameDiffing ? 2 : 3;
    int pass = 1;
    for (;; ++pass) {
        if (passes) *passes = pass;
        request.webpQuality = effectiveWebPQuality();
        Trace::record("pass",
                      {{"pass", pass}, {"maxFps", request.maxFps}, {"frameDiffing", request.frameDiffing}});
        bool ok = deps_.encoders.encodeAnimation(request);
        if (!ok || !budget || format != OutputFormat::gif) return ok;
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(destination, error);
        if (error) return true;
        if (static_cast<uintmax_t>(*budget) * 1024 >= size) return true;
        if (pass == allowedPasses) {
            log::info("Movlark: File size " + std::to_string(size / 1024) + "KB exceeds budget " +
                      std::to_string(*budget) + "KB after " + std::to_string(pass) + " passes");
            return true;
        }
        RecordingStateSupport::removeQuietly(destination);
        if (request.frameDiffing) request.maxFps = fps >= 12 ? fps / 2 : 6;
        request.frameDiffing = true;
        executor.post([this, alive, session, pass = pass + 1] {
            auto live = alive.lock();
            if (!live || !*live || phase() != RecordingPhase::encoding || !isCurrent(session)) return;
            encodingProgress_.set(0.0);
            encodingPass_.set(pass);
        });
    }
}

// ---- stop flows ----

void RecordingState::stopRecording() {
    stop(StopFlow::copy);
}
void RecordingState::stopAndSaveToFile() {
    stop(StopFlow::save);
}
void RecordingState::stopAndShare() {
    stop(StopFlow::share);
}

void RecordingState::stop(StopFlow flow) {
    if (phase() != RecordingPhase::recording && phase() != RecordingPhase::paused) return;
    if (flow != StopFlow::copy && pendingAppend_) return stopRecording();
    if (controlPanel_) {
        controlPanel_->invalidateDisplayTimer();
        if (controlPanel_->isAnnotationToolbarVisible()) toggleAnnotationMode();
    }
    // Known before the phase changes: the announcement, the tray and the panel name it.
    const OutputFormat format = pendingAppend_ ? pendingAppend_->format : SettingsManager::outputFormat();
    encodingFormat_ = format;
    transition(RecordingPhase::encoding);
    // The progress panel takes over: a control bar left up with a frozen clock would offer
    // buttons that can no longer act on this recording, and the region's border and size label
    // would stay on the screen through the encoding.
    if (controlPanel_) controlPanel_->dismiss();
    closeOverlay();
    if (!screenRecorder_) {
        transition(RecordingPhase::idle);
        return;
    }
    // The rate the capture started with also times its encoding.
    const int fps = captureFps_ > 0 ? captureFps_ : effectiveFrameRate();
    const int64_t loopCount = rawValue(SettingsManager::loopCount());
    const bool frameDiffing = effectiveFrameDiffing();
    FrameTransform transform = buildFrameTransform();
    std::vector<double> splitTimes;
    for (const Annotation& annotation : annotationStore_->annotations())
        splitTimes.push_back(annotation.startTime);
    const std::filesystem::path folder =
        deps_.temporaryFolder.empty() ? TempFolder::privateFolder() : deps_.temporaryFolder;

    auto task = std::make_shared<EncodingTask>();
    task->recovery = std::make_shared<RecordingRecovery>(folder);
    encodingTask_ = task;
    std::shared_ptr<RecorderSlot> slot = screenRecorder_;
    const uint64_t session = sessionId_;
    std::stop_token cancel = task->stop.get_token();
    std::shared_ptr<RecordingRecovery> recovery = task->recovery;
    runOnWorker([this, flow, slot, session, cancel, fps, loopCount, frameDiffing, format, transform,
                 splitTimes, folder, recovery](std::stop_token workerStop) -> std::function<void()> {
        // Either the encoding task's cancel or the controller's end stops the work.
        std::stop_source combined;
        std::stop_callback fromTask(cancel, [&combined] { combined.request_stop(); });
        std::stop_callback fromWorker(workerStop, [&combined] { combined.request_stop(); });
        CurrentTask::Scope scope(combined.get_token());

        const std::filesystem::path file = folder / RecordingFileName::make(format);
        const RecordingRecovery::Settings kept{format, fps, loopCount, frameDiffing,
                                               file.filename().string()};
        CollectedFrames frames;
        std::string writeFailure;
        // A failure the disk caused (full, over quota, read-only) is no fault of the frames: they
        // stay for the next start, which encodes them once there is room.
        auto refusedByDisk = [&writeFailure](const std::exception_ptr& error) {
            std::string cause = systemReason(error);
            if (cause.empty()) cause = writeFailure;
            return diskProblem(cause).has_value();
        };
        try {
            slot->waitForStart();
            frames = slot->recorder->stopAndCollectFrameStore();
            writeFailure = slot->recorder->writeFailure();
            const int64_t frameCount = frames.store ? frames.store->count() : 0;
            // Until the recording is handed over on the main thread, a program that ends (a quit
            // that would not wait, a crash) leaves the frames, and the file once it is finished,
            // for the next start to finish into the library.
            recovery->keep(frames, kept);
            const int64_t lost = slot->recorder->lostFrames();
            if (lost > 0) {
                deps_.executor.post([this, alive = std::weak_ptr<bool>(alive_)] {
                    if (auto live = alive.lock(); live && *live) reportFrameLoss();
                });
            }
            TestHold::at("encoding.begin");
            bool ok = encodePasses(frames, fps, loopCount, frameDiffing, format, file, transform, splitTimes,
                                   session, nullptr);
            Encoded encoded{file, format, frameCount, frameCount, frameDiffing, writeFailure};
            // The file rarely holds every captured frame (identical frames merge, frames closer
            // than a GIF delay can say join, a later pass halves the rate): the user is told what
            // the file holds.
            if (ok)
                encoded.writtenFrames =
                    RecordingStateSupport::framesInFile(file, format).value_or(frameCount);
            if (ok && flow == StopFlow::copy) {
                // The copy's bytes are read here, off the main thread; a file that cannot be read
                // back leaves them out and the hand-over reports the failure.
                try {
                    encoded.bytes = std::make_shared<const std::vector<uint8_t>>(
                        readRegularFile(file, std::numeric_limits<std::uintmax_t>::max()));
                } catch (const FileReadError& error) {
                    log::error(std::string("Movlark: reading back the encoded file failed: ") + error.what());
                }
            }
            const bool keepFrames =
                !ok && refusedByDisk(nullptr) && (recovery->isKept() || recovery->keep(frames, kept));
            return [this, flow, session, encoded, ok, recovery, keepFrames]() mutable {
                encoded.framesKept = keepFrames;
                encoded.releaseKept = [recovery] { recovery->drop(); };
                encoded.keptForNextStart = recovery->isKept();
                // The record goes only once the recording is handed over (in the library or
                // saved; the preview editor lets it go once it has handed it over): a program
                // ended in between, or a library that could not take it, leaves it to the next
                // start.
                TestHold::at("handOver.before");
                const bool handedOver = finishEncoding(flow, session, encoded, ok);
                TestHold::at("handOver.after");
                if (!keepFrames && handedOver) recovery->drop();
            };
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            // The encoder's part file is gone by now: frames the full disk had no room to keep
            // may fit.
            const bool keepFrames = !RecordingStateSupport::isCancellation(error) && refusedByDisk(error) &&
                                    (recovery->isKept() || recovery->keep(frames, kept));
            return [this, flow, session, file, format, error, recovery, writeFailure, keepFrames] {
                handleEncodingError(flow, session, file, format, error, writeFailure, keepFrames);
                if (!keepFrames) recovery->drop();
            };
        }
    });
}

void RecordingState::reportFrameLoss() {
    std::string message = Localizer::text(
        "recording.warning.framesLost", "Some frames were lost while recording because the disk filled up.");
    Announcer::shared().announce(message, AnnouncementPriority::high);
    deps_.services.notifyError(message);
}

void RecordingState::reportEncodingFailure(const std::exception_ptr& error, OutputFormat format,
                                           const std::string& writeFailure, bool framesKept) {
    if (phase() != RecordingPhase::encoding) return;
    std::string message = encodingFailureMessage(error, format, writeFailure, framesKept);
    Announcer::shared().announce(message, AnnouncementPriority::high);
    deps_.services.notifyError(message);
}

void RecordingState::handleEncodingError(StopFlow flow, uint64_t session, const std::filesystem::path& file,
                                         OutputFormat format, std::exception_ptr error,
                                         const std::string& writeFailure, bool framesKept) {
    const bool current = isCurrent(session);
    if (!RecordingStateSupport::isCancellation(error)) {
        const std::string name = flow == StopFlow::copy   ? "stopAndCopy"
                                 : flow == StopFlow::save ? "stopAndSaveToFile"
                                                          : "stopAndShare";
        const std::string description = RecordingStateSupport::describe(error);
        log::error("Movlark: encoding error (" + name + "): " + description);
        deps_.services.recordError(description, name + " encoding");
    }
    if (!file.empty()) RecordingStateSupport::removeQuietly(file);
    if (!current) return;
    if (flow == StopFlow::copy && pendingAppend_) {
        AppendSession append = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (append.onCancelled) append.onCancelled();
    }
    if (!RecordingStateSupport::isCancellation(error))
        reportEncodingFailure(error, format, writeFailure, framesKept);
    if (phase() == RecordingPhase::encoding) cleanup();
}

void RecordingState::putAwayCaptureWindows() {
    closeOverlay();
    if (controlPanel_) controlPanel_->dismiss();
}

bool RecordingState::finishEncoding(StopFlow flow, uint64_t session, const Encoded& encoded, bool ok) {
    const std::filesystem::path& file = encoded.file;
    const OutputFormat format = encoded.format;
    if (phase() != RecordingPhase::encoding || !isCurrent(session)) {
        RecordingStateSupport::removeQuietly(file);
        return true;
    }
    if (closeDiscardQuestion) closeDiscardQuestion();
    putAwayCaptureWindows();
    if (flow == StopFlow::copy && pendingAppend_) {
        AppendSession append = std::move(*pendingAppend_);
        pendingAppend_.reset();
        if (ok && isQuitting()) {
            // The editor goes with the program before it could join the segment: the segment is
            // kept as a recording of its own.
            if (append.onCancelled) append.onCancelled();
            return keepAtQuit(encoded);
        }
        cleanup();
        if (ok) {
            if (append.onSegmentReady) append.onSegmentReady(file);
        } else {
            RecordingStateSupport::removeQuietly(file);
            if (append.onCancelled) append.onCancelled();
        }
        return true;
    }
    if (!ok) {
        failEncoding(flow, file, encoded.capturedFrames, format, encoded.writeFailure, encoded.framesKept);
        return true;
    }
    if (isQuitting()) return keepAtQuit(encoded);
    if (RecordingStateSupport::storedBoolean(PreferenceKey::showPreviewAfterCapture) &&
        format != OutputFormat::mp4) {
        cleanup();
        Trace::record("output", {{"path", file.string()},
                                 {"format", std::string(rawValue(format))},
                                 {"frames", encoded.writtenFrames}});
        // The editor holds the only copy until it hands it over: a kill meanwhile leaves it to
        // the next start.
        deps_.services.showPreview(file, encoded.writtenFrames, format, encoded.releaseKept);
        return false;
    }
    switch (flow) {
    case StopFlow::copy:
        return handOverCopy(encoded);
    case StopFlow::save:
        return handOverSave(encoded);
    case StopFlow::share:
        return handOverShare(encoded);
    }
    return true;
}

void RecordingState::failEncoding(StopFlow flow, const std::filesystem::path& file, int64_t frameCount,
                                  OutputFormat format, const std::string& writeFailure, bool framesKept) {
    RecordingStateSupport::removeQuietly(file);
    switch (flow) {
    case StopFlow::copy:
        log::error("Movlark: Failed to encode GIF (" + RecordingStateSupport::frameCountText(frameCount) +
                   " frames)");
        break;
    case StopFlow::save:
        log::error("Movlark: Failed to encode GIF for save (" +
                   RecordingStateSupport::frameCountText(frameCount) + " frames)");
        break;
    case StopFlow::share:
        log::error("Movlark: Failed to encode GIF for share (" +
                   RecordingStateSupport::frameCountText(frameCount) + " frames)");
        break;
    }
    reportEncodingFailure(nullptr, format, writeFailure, framesKept);
    cleanup();
}

} // namespace movlark
