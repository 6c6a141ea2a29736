/*
 * Records a simulated device through the host's driver into a temporary movie, then turns that
 * movie into compressed frames. The start step remembers the path that the stop step decodes and
 * cleanup deletes. Results and errors land in fields under one mutex, which is released before
 * each driver call and during decoding, so the getters stay responsive while a long movie is read.
 */
#include "Capture/SimulatorRecorder.hpp"

#include "Capture/SimulatorError.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Decoding/VideoDecoder.hpp"
#include "Platform/TempFolder.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace movlark {

namespace {

// Equal under Unicode case folding ("ipad" matches "iPad").
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // Folding works on whole strings, so lengths may differ: "ß" equals "SS". There is no
    // normalisation, so a precomposed "é" does not equal "e" plus a combining accent.
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b),
                                                       U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace

SimulatorDevice SimulatorRecorder::resolve(const std::optional<std::string>& target,
                                           SimulatorDriver& driver) {
    std::vector<SimulatorDevice> devices = driver.listDevices();
    if (target) {
        auto match = std::find_if(devices.begin(), devices.end(), [&](const SimulatorDevice& d) {
            return equalIgnoringCase(d.udid, *target);
        });
        // A second pass, rather than one combined test, keeps a name early in the list from
        // beating a udid further down. Among devices sharing a name the first listed is taken,
        // booted or not.
        if (match == devices.end())
            match = std::find_if(devices.begin(), devices.end(), [&](const SimulatorDevice& d) {
                return equalIgnoringCase(d.name, *target);
            });
        if (match == devices.end()) throw SimulatorError::deviceNotFound(*target, std::move(devices));
        if (!match->isBooted) throw SimulatorError::notBooted(*match);
        return *match;
    }
    // Points into devices, so the vector must stay unchanged until the final return has copied the
    // device.
    const SimulatorDevice* booted = nullptr;
    std::size_t bootedCount = 0;
    for (const SimulatorDevice& device : devices) {
        if (!device.isBooted) continue;
        // Post-increment keeps the first booted device while still counting the rest: two booted
        // devices give a count of 2, and the check below throws.
        if (bootedCount++ == 0) booted = &device;
    }
    if (bootedCount != 1) throw SimulatorError::noBootedDevice(std::move(devices));
    return *booted;
}

SimulatorRecorder::SimulatorRecorder(std::shared_ptr<SimulatorDriver> driver, SimulatorDevice device,
                                     std::optional<SimulatorDownscale::Function> downscale)
    : driver_(std::move(driver)), device_(std::move(device)), downscale_(std::move(downscale)) {}

void SimulatorRecorder::start() {
    const std::filesystem::path file = TempFolder::makePath("movlark-simulator-", ".mp4");
    {
        std::lock_guard lock(mutex_);
        // Stored before the driver runs, so the path is already known to cleanup() if the driver
        // throws.
        fileURL_ = file;
    }
    driver_->startVideoRecording(device_.udid, file);
}

std::vector<TimestampedFrame> SimulatorRecorder::stopAndCollectFrames() {
    // A stop never fails: a cancellation of the caller's task is for what it does next (a token
    // without a stop state is never cancelled).
    const CurrentTask::Scope uncancellable{std::stop_token()};
    // Decompresses every frame into memory at once, unlike stopAndKeepFrames(), so a long
    // recording costs far more here.
    return stopAndKeepFrames().decodeAll();
}

StoredFrames SimulatorRecorder::stopAndKeepFrames() {
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        if (hasStoppedAndCollected_ || !fileURL_) return {};
        // Set in the same locked section as the check, before the slow work, so a second caller
        // arriving during the decode leaves early. It is never reset, even when the decode fails.
        hasStoppedAndCollected_ = true;
        file = *fileURL_;
    }

    try {
        driver_->stopVideoRecording();
    } catch (...) {
        // The movie may still be complete enough to read.
        std::lock_guard lock(mutex_);
        capturedError_ = std::current_exception();
    }

    // Each picture is compressed as soon as it is decoded (and downscaled): a long movie never
    // sits decoded in memory.
    StoredFramesBuilder builder;
    Rect firstFrame;
    try {
        // An empty function stands for no downscale step.
        VideoDecoder::decodeEach(file, downscale_.value_or(SimulatorDownscale::Function{}),
                                 [&](Image image, double timestamp) {
                                     // Only the first picture sets the size, and the test must
                                     // come before append(), after which the builder is no longer
                                     // empty.
                                     if (builder.empty())
                                         firstFrame = {0, 0, static_cast<double>(image.width()),
                                                       static_cast<double>(image.height())};
                                     builder.append(image, {timestamp, timestamp, std::nullopt});
                                 });
    } catch (...) {
        std::lock_guard lock(mutex_);
        // Replaces an error kept from a failed stop, so the decode error is the one reported. The
        // frame count and stored size keep their initial zeros.
        capturedError_ = std::current_exception();
        return {};
    }

    StoredFrames frames = builder.finish();
    std::lock_guard lock(mutex_);
    // A movie without pictures leaves the stored rectangle at its initial value.
    if (!frames.empty()) storedEffectiveFrame_ = firstFrame;
    collectedCount_ = frames.size();
    return frames;
}

void SimulatorRecorder::driverStopOnly() {
    // Leaves hasStoppedAndCollected_ alone, so a later collection still calls the driver's stop
    // and decodes.
    driver_->stopVideoRecording();
}

void SimulatorRecorder::cleanup() {
    // Works on a copy of the path, so the lock is not held during the deletion. fileURL_ stays
    // set, and a repeated call just tries the removal again.
    std::optional<std::filesystem::path> file = recordedFileURL();
    if (!file) return;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
}

int64_t SimulatorRecorder::frameCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(collectedCount_);
}

Rect SimulatorRecorder::effectiveFrame() const {
    std::lock_guard lock(mutex_);
    return storedEffectiveFrame_;
}

std::optional<std::filesystem::path> SimulatorRecorder::recordedFileURL() const {
    std::lock_guard lock(mutex_);
    return fileURL_;
}

std::exception_ptr SimulatorRecorder::lastError() const {
    std::lock_guard lock(mutex_);
    // The returned pointer shares ownership of the exception, so it stays valid after the recorder
    // is gone.
    return capturedError_;
}

} // namespace movlark
