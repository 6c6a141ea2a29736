/*
 * Opens a recording in an editor session and takes one of two paths: on success the session goes
 * into a window controller held in editors_, on failure the file is handed over as a copy and the
 * error is shown. Both callbacks and the close handler reach this object through a weak pointer to
 * self_, since they may run after it is gone. Closing a window removes its controller, and
 * keepAllAtQuit() covers those still held.
 */
#include "Viewer/ui/PreviewEditors.hpp"

#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"
#include "Recording/CopyHandOver.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"

namespace movlark {

PreviewEditors::PreviewEditors(RecordingServices& services, RecordingState& recording,
                               GIFViewerManager& viewers, WorkQueue& background)
    : services_(services), recording_(recording), viewers_(viewers), background_(background),
      self_(std::make_shared<PreviewEditors*>(this)) {}

// Members are destroyed in reverse order, so editors_ goes while self_ can still be locked. The
// null makes a callback arriving in that span return early.
PreviewEditors::~PreviewEditors() {
    *self_ = nullptr;
}

void PreviewEditors::show(const std::filesystem::path& file, int64_t frameCount, OutputFormat format,
                          std::function<void()> handedOver) {
    EditorSession::Ports ports;
    ports.main = &QtMainExecutor::shared();
    // The ports hold plain pointers to the queue, services and recording state, so these must
    // outlive every use of the ports.
    ports.background = [queue = &background_](std::function<void()> job) { queue->post(std::move(job)); };
    ports.services = &services_;
    RecordingState* recording = &recording_;
    ports.canAppend = [recording] { return recording->phase() == RecordingPhase::idle; };
    ports.beginAppend = [recording](RecordingState::AppendSession request) {
        recording->beginAppendCapture(std::move(request));
    };
    // Read when the session asks, so a loop count changed after opening still counts.
    ports.appendLoopCount = [] { return int64_t{rawValue(SettingsManager::loopCount())}; };
    // Copied, not moved: the failure callback below needs it too.
    ports.handedOver = handedOver;

    std::weak_ptr<PreviewEditors*> weak = self_;
    EditorSession::open(
        std::move(ports), file, frameCount, format,
        [weak](std::shared_ptr<EditorSession> session) {
            auto self = weak.lock();
            if (!self || !*self) return;
            PreviewEditors* editors = *self;
            auto controller = std::make_unique<GIFPreviewWindowController>(std::move(session), nullptr);
            GIFPreviewWindowController* raw = controller.get();
            editors->editors_.push_back(std::move(controller));
            // Closing happens inside the window's own close handling: let go on the next turn.
            raw->setOnClosed([weak, raw] {
                // The posted job uses raw only as an address to compare, so an editor already
                // removed is simply not found.
                QtMainExecutor::shared().post([weak, raw] {
                    auto self = weak.lock();
                    if (!self || !*self) return;
                    auto& list = (*self)->editors_;
                    std::erase_if(list, [raw](const auto& editor) { return editor.get() == raw; });
                });
            });
            raw->show();
        },
        [weak, file, frameCount, format, handedOver](std::exception_ptr error) {
            auto self = weak.lock();
            if (!self || !*self) return;
            PreviewEditors* editors = *self;
            // Handed over before the alert waits for the user, so nothing hangs on an answer.
            RecordingServices& services = editors->services_;
            // When the copy returns false, handedOver stays uncalled, as the recording has not
            // been taken; the error is shown either way.
            if (copyInstead(services, file, frameCount, format, handedOver != nullptr) && handedOver)
                handedOver();
            editors->viewers_.showError(error);
        });
}

void PreviewEditors::keepAllAtQuit() {
    for (const auto& editor : editors_)
        editor->session().keepAtQuit();
}

bool PreviewEditors::copyInstead(RecordingServices& services, const std::filesystem::path& file,
                                 int64_t frameCount, OutputFormat format, bool keptForNextStart) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(file);
    if (!bytes) {
        log::error("Movlark: could not read the recording " + file.string() + " to copy it");
        return false;
    }
    return CopyHandOver::run(services, *bytes, file, frameCount, format, std::nullopt, keptForNextStart);
}

} // namespace movlark
