/*
 * Builds the windows of a capture and ties each widget's life to a handle the caller owns. Each
 * overlay or picker is a parentless widget wrapped in a handle that forwards calls to it and takes
 * it down when destroyed. The handles share one FocusReturn, which is told of each window opened
 * and closed. The latest overlay is also remembered weakly, so that a control panel made
 * afterwards can be stacked above it.
 */
#include "Recording/ui/QtRecordingWindows.hpp"

#include "Platform/DisplayProvider.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/ui/FocusReturn.hpp"
#include "Recording/ui/QtControlPanel.hpp"
#include "Recording/ui/QtKeyMonitor.hpp"
#include "Recording/ui/QtSelectionOverlay.hpp"
#include "Recording/ui/QtWindowPicker.hpp"

#include <string>
#include <vector>

namespace movlark {

namespace {

// The controller drops a window from inside the window's own event handlers (a click that
// picks, a release that cancels): the widget behind each handle is hidden, cut off from its
// events and deleted once the event loop is back, never while its handler runs. The overlay and
// the picker take the keyboard; once the last of them is gone, it goes back where it was.
class OverlayHandle : public SelectionOverlay {
public:
    OverlayHandle(QtSelectionOverlay* widget, std::shared_ptr<FocusReturn> focus)
        : widget_(widget), focus_(std::move(focus)) {
        // Paired with windowClosed() in the destructor; an unmatched call would upset the count
        // that decides when the keyboard goes back.
        focus_->windowOpened();
    }
    ~OverlayHandle() override {
        // The order matters: detach() silences the callbacks before anything else changes,
        // orderOut() releases the grabs and hides the widget, and only then does windowClosed()
        // let the focus return.
        widget_->detach();
        widget_->orderOut();
        widget_->deleteLater();
        focus_->windowClosed();
    }
    void makeKeyAndOrderFront() override { widget_->makeKeyAndOrderFront(); }
    void orderOut() override { widget_->orderOut(); }
    void removeEscapeMonitor() override { widget_->removeEscapeMonitor(); }
    bool crosshairPushed() const override { return widget_->crosshairPushed(); }
    void popCrosshair() override { widget_->popCrosshair(); }
    void enterReadyMode() override { widget_->enterReadyMode(); }
    void transitionToRecordingMode() override { widget_->transitionToRecordingMode(); }
    void setAnnotationMode(bool on) override { widget_->setAnnotationMode(on); }
    void setCountdownMode(bool on) override { widget_->setCountdownMode(on); }
    void setCountdownSkip(std::function<void()> skip) override { widget_->setCountdownSkip(std::move(skip)); }
    void setRecordingCallbacks(RecordingCallbacks callbacks) override {
        widget_->setRecordingCallbacks(std::move(callbacks));
    }
    void setAnnotationObjects(AnnotationStore* store, AnnotationDrawingHandler* handler) override {
        widget_->setAnnotationObjects(store, handler);
    }
    std::optional<Rect> currentRect() const override { return widget_->currentRect(); }
    bool isOnScreen() const override { return widget_->isOnScreen(); }
    QtSelectionOverlay* widget() const { return widget_; }

private:
    // Owned by this handle although it is a raw pointer: the widget has no parent, and the
    // destructor hands it to deleteLater().
    QtSelectionOverlay* widget_;
    std::shared_ptr<FocusReturn> focus_;
};

class PickerHandle : public WindowPicker {
public:
    PickerHandle(QtWindowPicker* widget, std::shared_ptr<FocusReturn> focus)
        : widget_(widget), focus_(std::move(focus)) {
        focus_->windowOpened();
    }
    ~PickerHandle() override {
        // Same order as in OverlayHandle: callbacks off, window hidden, deletion deferred, and the
        // focus handed back last.
        widget_->detach();
        widget_->orderOut();
        widget_->deleteLater();
        focus_->windowClosed();
    }
    void makeKeyAndOrderFront() override { widget_->makeKeyAndOrderFront(); }
    void removeEscapeMonitor() override { widget_->removeEscapeMonitor(); }
    void orderOut() override { widget_->orderOut(); }
    QtWindowPicker* widget() const { return widget_; }

private:
    QtWindowPicker* widget_;
    std::shared_ptr<FocusReturn> focus_;
};

} // namespace

QtSelectionOverlay* QtRecordingWindows::overlayWidget(SelectionOverlay& overlay) {
    // A handle is unwrapped first; otherwise the object itself may be the widget, and any other
    // kind gives null.
    auto* handle = dynamic_cast<OverlayHandle*>(&overlay);
    return handle ? handle->widget() : dynamic_cast<QtSelectionOverlay*>(&overlay);
}

QtWindowPicker* QtRecordingWindows::pickerWidget(WindowPicker& picker) {
    auto* handle = dynamic_cast<PickerHandle*>(&picker);
    return handle ? handle->widget() : dynamic_cast<QtWindowPicker*>(&picker);
}

// The executor is kept by reference and must outlive this object. FocusReturn is shared with the
// handles, so a handle that outlives this object can still report its window closed.
QtRecordingWindows::QtRecordingWindows(MainExecutor& executor, PanelFactory panelFactory)
    : executor_(executor), panelFactory_(std::move(panelFactory)),
      focusReturn_(std::make_shared<FocusReturn>()) {}

QtRecordingWindows::~QtRecordingWindows() = default;

std::optional<RecordingScreen> QtRecordingWindows::mainScreen() {
    auto provider = DisplayProvider::current();
    std::vector<DisplayInfo> displays = provider->activeDisplays();
    if (displays.empty()) return std::nullopt;
    // The first display is the fallback, and it stays when there is no main display id or when the
    // id matches none of the active displays.
    DisplayInfo main = displays.front();
    if (auto id = provider->mainDisplayID())
        for (const DisplayInfo& display : displays)
            if (display.id == *id) main = display;
    return ScreenCoordinates::screenForDisplay(main.id, main.bounds, main.bounds.height,
                                               std::to_string(main.id));
}

std::unique_ptr<SelectionOverlay> QtRecordingWindows::makeSelectionOverlay(const RecordingScreen& screen,
                                                                           SelectionOverlay::Events events) {
    auto* widget = new QtSelectionOverlay(screen, std::move(events));
    // A weak pointer that becomes null once the widget is deleted. A newer overlay replaces the
    // older one here, while each handle keeps its own widget.
    overlay_ = widget;
    return std::make_unique<OverlayHandle>(widget, focusReturn_);
}

std::unique_ptr<WindowPicker> QtRecordingWindows::makeWindowPicker(const RecordingScreen& screen,
                                                                   WindowPicker::Events events) {
    return std::make_unique<PickerHandle>(new QtWindowPicker(screen, std::move(events)), focusReturn_);
}

std::unique_ptr<ControlPanel> QtRecordingWindows::makeControlPanel(const ControlPanel::Settings& settings) {
    if (panelFactory_) return panelFactory_(settings);
    QtControlPanelOptions options;
    options.executor = &executor_;
    // The widget can outlive its handle until the event loop deletes it, so being non-null is not
    // enough: a hidden overlay leaves the window at 0 and the panel is not stacked against it.
    if (overlay_ && overlay_->isOnScreen()) options.overlayWindow = static_cast<uint32_t>(overlay_->winId());
    return makeQtControlPanel(settings, options);
}

std::unique_ptr<KeyMonitor> QtRecordingWindows::installKeyMonitor(KeyHandler handler) {
    return QtKeyMonitor::install(std::move(handler));
}

} // namespace movlark
