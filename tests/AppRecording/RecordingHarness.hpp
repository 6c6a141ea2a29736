/*
 * Wires a RecordingState to test doubles and takes it from idle to a chosen phase. Work posted to
 * the manual executor waits until a test runs it, through settle, drain or the executor itself, so
 * the test decides when the results of worker threads arrive. The helpers that reach a phase build
 * on one another, from the trigger through selection and recording to an encoding held open. What
 * a recorder should do is read from the harness's fields when that recorder is made, so those
 * fields are set before the capture begins.
 */
#pragma once

#include "Recording/HeadlessRecordingWindows.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/RecordingRecovery.hpp"
#include "Recording/RecordingState.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeCaptureRecorder.hpp"
#include "support/app/FakeRecordingEncoders.hpp"
#include "support/app/FakeRecordingServices.hpp"
#include "support/app/RecordingAnnouncer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace movlark::test {

// One controller on a manual executor, with headless windows on a 1440 × 900 main screen, fake
// services, encoders and recorders, and an announcer that keeps what it hears.
class RecordingHarness {
public:
    // The announcer is shared before the state is built, so that anything said from its
    // construction on is kept.
    RecordingHarness()
        : windows(executor, RecordingScreen{{0, 0, 1440, 900}, "main"}), temporary(makeTempDir("tmp")) {
        Announcer::setShared(&announcer);
        state = std::make_unique<RecordingState>(
            RecordingState::Dependencies{executor, windows, services, encoders,
                                         [this](std::shared_ptr<RecordingClock>) {
                                             // Runs once for each recorder. The hold and fail
                                             // settings are not reset here: they apply to later
                                             // recorders too until the test changes them.
                                             auto recorder = std::make_shared<FakeCaptureRecorder>();
                                             recorder->frameCount = framesPerRecording;
                                             recorder->framesOnDisk = framesOnDisk;
                                             if (holdNextStart) recorder->holdStart();
                                             if (failNextStart) recorder->failStart(*failNextStart);
                                             recorders.push_back(recorder);
                                             return recorder;
                                         },
                                         temporary});
        state->onStateChange = [this](RecordingPhase phase) { changes.push_back(phase); };
    }

    ~RecordingHarness() {
        // Held calls are let go before the state is destroyed, because destroying it joins its
        // workers and one still held could keep that join waiting. The shared announcer is cleared
        // last, while the member it points to still exists.
        for (auto& recorder : recorders)
            recorder->release();
        encoders.release();
        state.reset();
        Announcer::setShared(nullptr);
    }

    // Runs posted work (workers post theirs from their threads) until `condition` holds.
    bool settle(const std::function<bool()>& condition) {
        return eventually([&] {
            // Posted work runs before each look at the condition, as it is often that work which
            // makes it true.
            executor.runPending();
            return condition();
        });
    }
    // Runs posted work until every worker has ended and been joined.
    void drain() {
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(settle([&] { return state->runningWorkerCount() == 0; }));
        // Picks up what the last worker posted before it ended.
        executor.runPending();
    }
    RecordingPhase phase() const { return state->phase(); }

    // Region capture up to the phase named (no countdown unless set).
    void toSelecting() {
        state->handleHotkeyTrigger();
        ASSERT_TRUE(settle([&] { return phase() == RecordingPhase::selecting; }));
    }
    void toReady(Rect overlayRect = {100, 500, 300, 200}) {
        toSelecting();
        windows.overlay()->select(overlayRect, false);
        ASSERT_EQ(phase(), RecordingPhase::ready);
    }
    void toRecording() {
        toReady();
        windows.overlay()->confirmReady();
        ASSERT_EQ(phase(), RecordingPhase::recording);
        // The phase changes before the recorder has started on its worker, so the start is waited
        // for separately.
        ASSERT_TRUE(settle([&] { return !recorders.empty() && recorders.back()->starts() == 1; }));
    }
    void toEncoding() {
        // Held before the capture starts, so the encoding cannot finish before the test looks at
        // it. It stays held until the test releases it.
        encoders.hold();
        toRecording();
        state->stopRecording();
        ASSERT_EQ(phase(), RecordingPhase::encoding);
        encoders.waitForCall();
    }
    std::vector<std::string> announcementTexts() const {
        std::vector<std::string> texts;
        for (const auto& a : announcer.announcements())
            texts.push_back(a.text);
        return texts;
    }
    std::vector<std::filesystem::path> temporaryFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(temporary))
            files.push_back(entry.path());
        return files;
    }
    // The files of the recording kept for the next start (its frames and record).
    int keptForNextStart() const {
        int found = 0;
        for (const auto& file : temporaryFiles())
            found += file.filename().string().starts_with(RecordingRecovery::kFilePrefix);
        return found;
    }

    ManualExecutor executor;
    HeadlessRecordingWindows windows;
    FakeRecordingServices services;
    FakeRecordingEncoders encoders;
    RecordingAnnouncer announcer;
    std::filesystem::path temporary;
    std::vector<std::shared_ptr<FakeCaptureRecorder>> recorders;
    int64_t framesPerRecording = 10;
    bool framesOnDisk = false;
    bool holdNextStart = false;
    std::optional<std::string> failNextStart;
    std::vector<RecordingPhase> changes;
    // Declared last, so it is destroyed before the members it refers to.
    std::unique_ptr<RecordingState> state;
};

} // namespace movlark::test
