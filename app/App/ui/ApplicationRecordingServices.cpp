#include "App/ui/ApplicationRecordingServices.hpp"

#include "App/ReviewManager.hpp"
#include "Clipboard/ClipboardExport.hpp"
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/CrashReporter.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/ui/FloatingThumbnail.hpp"
#include "Library/ui/SharePicker.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Platform/Log.hpp"
#include "Recording/RecordingPermission.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/Trace.hpp"
#include "Viewer/ui/PreviewEditors.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace movlark {

namespace {

// The picker of one share and, for a recording, the little window it is anchored to. Closing it
// takes both away; the picker then reports a dismissal unless a choice was made already.
class PickerAnchor : public RecordingServices::ShareAnchor {
public:
    PickerAnchor(QMenu* picker, QWidget* window) : picker_(picker), window_(window) {}
    ~PickerAnchor() override { close(); }
    void close() override {
        if (picker_) picker_->close();
        if (window_) window_->deleteLater();
        window_.clear();
    }

private:
    QPointer<QMenu> picker_;
    QPointer<QWidget> window_;
};

// A recording's picker has no window of ours to open from: a 1×1 borderless window at the centre
// of the screen stands in as its anchor, and the picker opens below it.
QWidget* makeCentredAnchor() {
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::WindowDoesNotAcceptFocus);
    window->setObjectName("sharePickerAnchor");
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1, 1);
    window->setGeometry(QRect(screen.center(), QSize(1, 1)));
    window->show();
    return window;
}

} // namespace

RecordingServices::PermissionResult ApplicationRecordingServices::ensureScreenCapturePermission() {
    return ensureRecordingPermission();
}

void ApplicationRecordingServices::showPermissionRequiredAlert() {
    PermissionManager::showPermissionRequiredAlert();
}

void ApplicationRecordingServices::nudgeSplash() {
    if (splashNudge_) splashNudge_();
}

void ApplicationRecordingServices::activateApplication() {
    // An X11 program is not brought forward as a whole: its window the user last worked in (or
    // else its topmost visible one) is raised and asked to take the focus.
    QWidget* target = QApplication::activeWindow();
    if (!target) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowType() == Qt::Popup ||
                window->windowType() == Qt::ToolTip)
                continue;
            target = window;
        }
    }
    if (!target) return;
    target->raise();
    target->activateWindow();
}

void ApplicationRecordingServices::notifyError(const std::string& message) {
    NotificationManager::notifyError(message);
}

void ApplicationRecordingServices::notifyCopiedToClipboard(int64_t frameCount, OutputFormat format) {
    NotificationManager::notifyCopiedToClipboard(frameCount, format);
}

void ApplicationRecordingServices::notifySavedToFile(const std::filesystem::path& file, int64_t frameCount,
                                                     OutputFormat format) {
    NotificationManager::notifySavedToFile(file, frameCount, format);
}

void ApplicationRecordingServices::notifyKeptInLibrary(OutputFormat format) {
    NotificationManager::notifyKeptInLibrary(format);
}

void ApplicationRecordingServices::notifyKeptAtQuit(OutputFormat format) {
    NotificationManager::notifyKeptAtQuit(format);
}

void ApplicationRecordingServices::copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format,
                                                   const std::filesystem::path&) {
    // The export's clean-up removes only its own earlier copies in its own folder, so the file a
    // stop flow still hands over is never among them.
    ClipboardExport::copyGIF(bytes, format);
}

std::optional<std::filesystem::path> ApplicationRecordingServices::saveFile(const std::filesystem::path& file,
                                                                            OutputFormat format) {
    return ClipboardExport::saveGIFFromURL(file, format, ClipboardExport::SaveMode::move);
}

void ApplicationRecordingServices::recordCompletion() {
    ReviewManager::recordGIFCompletion();
}

std::optional<std::filesystem::path>
ApplicationRecordingServices::commitEphemeralCapture(const std::filesystem::path& file) {
    return GIFHistoryManager::commitEphemeralCapture(file);
}

std::string ApplicationRecordingServices::lastCommitFailure() {
    return GIFHistoryManager::lastCommitFailure();
}

void ApplicationRecordingServices::createLibraryEntry(const std::filesystem::path& file,
                                                      bool hasSecurityScope) {
    GIFHistoryManager::createEntry(file, hasSecurityScope);
}

void ApplicationRecordingServices::showFloatingThumbnail(const std::filesystem::path& file, OutputFormat,
                                                         bool isTemporary) {
    if (thumbnail_) {
        thumbnail_->show(file, isTemporary);
        return;
    }
    // Only while the application comes down: nothing is left to hand a temporary file to.
    if (isTemporary) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

void ApplicationRecordingServices::showPreview(const std::filesystem::path& file, int64_t frameCount,
                                               OutputFormat format, std::function<void()> handedOver) {
    if (editors_) {
        editors_->show(file, frameCount, format, std::move(handedOver));
        return;
    }
    // Only while the application comes down: the recording is not lost, it is copied.
    if (PreviewEditors::copyInstead(*this, file, frameCount, format, handedOver != nullptr) && handedOver)
        handedOver();
}

std::unique_ptr<RecordingServices::ShareAnchor>
ApplicationRecordingServices::showSharePicker(const std::filesystem::path& file, std::optional<Rect> anchor,
                                              std::function<void(bool chosen)> onDone) {
    QWidget* window = nullptr;
    QPoint at;
    if (anchor) {
        // Above the top edge of the window's content, so the window itself stays in view.
        at = QPoint(static_cast<int>(std::lround(anchor->x)), static_cast<int>(std::lround(anchor->y)));
    } else {
        window = makeCentredAnchor();
        at = window->mapToGlobal(QPoint(0, window->height()));
    }
    QMenu* picker = SharePicker::show(file, at, anchor.has_value(), std::move(onDone));
    return std::make_unique<PickerAnchor>(picker, window);
}

void ApplicationRecordingServices::writeAnalytics(const std::string& event,
                                                  const std::map<std::string, std::string>& properties) {
    AnalyticsLogger::shared().writeLogEntry(event, properties);
}

void ApplicationRecordingServices::recordError(const std::string& description, const std::string& context) {
    CrashReporter::shared().recordError(description, context);
}

} // namespace movlark
