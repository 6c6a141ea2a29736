#include "Recording/ui/RecordingController.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Permissions/ui/QtPermissionPresenter.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/ScreenRecorderCapture.hpp"

namespace movlark {

RecordingController::RecordingController(RecordingServices& services) {
    MainExecutor& executor = QtMainExecutor::shared();
    QtPermissionPresenter::installShared();
    windows_ = std::make_unique<QtRecordingWindows>(executor);
    state_ = std::make_unique<RecordingState>(RecordingState::Dependencies{
        executor,
        *windows_,
        services,
        encoders_,
        [](std::shared_ptr<RecordingClock> clock) { return makeScreenRecorderCapture(std::move(clock)); },
        {}});
    encodingPanel_ = std::make_unique<EncodingProgressPanel>(*state_);
}

RecordingController::~RecordingController() = default;

} // namespace movlark
