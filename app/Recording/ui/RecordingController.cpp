/*
 * Connects one recording state to its windows, encoders and progress panel, and undoes the panel
 * hooks on destruction.
 */
#include "Recording/ui/RecordingController.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Permissions/ui/QtPermissionPresenter.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/ScreenRecorderCapture.hpp"

namespace movlark {

RecordingController::RecordingController(RecordingServices& services) {
    MainExecutor& executor = QtMainExecutor::shared();
    QtPermissionPresenter::installShared();
    // Made before the state, which is handed `*windows_`; the panel comes last because it needs
    // the state.
    windows_ = std::make_unique<QtRecordingWindows>(executor);
    state_ = std::make_unique<RecordingState>(RecordingState::Dependencies{
        executor,
        *windows_,
        services,
        encoders_,
        [](std::shared_ptr<RecordingClock> clock) { return makeScreenRecorderCapture(std::move(clock)); },
        {}});
    encodingPanel_ = std::make_unique<EncodingProgressPanel>(*state_);
    // A trigger during encoding asks the panel's question instead of discarding at once.
    state_->confirmDiscard = [panel = encodingPanel_.get()] { panel->cancelClicked(); };
    state_->closeDiscardQuestion = [panel = encodingPanel_.get()] { panel->closeConfirmation(); };
}

RecordingController::~RecordingController() {
    if (!state_) return;
    // The panel is destroyed before the state, and both hooks hold a raw pointer to it. Clearing
    // them here keeps the state from calling a panel that is gone.
    state_->confirmDiscard = nullptr;
    state_->closeDiscardQuestion = nullptr;
}

} // namespace movlark
