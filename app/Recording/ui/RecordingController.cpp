#include "Recording/ui/RecordingController.hpp"

#include "App/ui/QtMainExecutor.hpp"
#include "App/ui/SplashWindowController.hpp"
#include "Permissions/ui/QtPermissionPresenter.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/ScreenRecorderCapture.hpp"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace movlark {

namespace {

void copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format) {
    auto* data = new QMimeData;
    data->setData(
        QString::fromUtf8(utType(format).data(), static_cast<qsizetype>(utType(format).size())),
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

RecordingController::RecordingController() {
    MainExecutor& executor = QtMainExecutor::shared();
    services_ = std::make_unique<StandInRecordingServices>(executor, copyToClipboard);
    QtPermissionPresenter::installShared();
    services_->setSplashNudge([] { SplashWindowController::nudge(); });
    windows_ = std::make_unique<QtRecordingWindows>(executor);
    state_ = std::make_unique<RecordingState>(RecordingState::Dependencies{
        executor,
        *windows_,
        *services_,
        encoders_,
        [](std::shared_ptr<RecordingClock> clock) { return makeScreenRecorderCapture(std::move(clock)); },
        {}});
    encodingPanel_ = std::make_unique<EncodingProgressPanel>(*state_);
}

RecordingController::~RecordingController() = default;

} // namespace movlark
