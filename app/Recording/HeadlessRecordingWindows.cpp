/*
 * Plays the capture windows in memory: calls from the capture code change flags and add a line to
 * a shared call log, and methods such as select() or pressEscape() fire the handlers a person
 * would have triggered. The factory gives ownership of each window to its caller, while the window
 * enters itself in a shared registry on construction and leaves it on destruction. The owner of
 * the factory reaches live windows through that registry. Log and registry are held by shared_ptr,
 * so a window or key monitor may outlive the factory.
 */
#include "Recording/HeadlessRecordingWindows.hpp"

#include "Accessibility/Announcer.hpp"
#include "Recording/ScreenCoordinates.hpp"

#include <algorithm>

namespace movlark {

// What is alive now, so the owner can reach the windows it handed out.
struct HeadlessRegistry {
    // These three pointers own nothing. A window's constructor sets its pointer and its destructor
    // clears it, so with two of a kind alive the newer one is found.
    HeadlessRecordingWindows::Overlay* overlay = nullptr;
    HeadlessRecordingWindows::Picker* picker = nullptr;
    HeadlessRecordingWindows::Panel* panel = nullptr;
    // Kept in order of installation, which pressKey() walks backwards. The handlers are shared so
    // that a copy of this list keeps them alive.
    std::vector<std::pair<int, std::shared_ptr<RecordingWindows::KeyHandler>>> monitors;
    int nextMonitor = 1;
};

class HeadlessRecordingWindows::Monitor : public KeyMonitor {
public:
    Monitor(std::shared_ptr<std::vector<std::string>> calls, std::shared_ptr<HeadlessRegistry> registry,
            int id)
        : calls_(std::move(calls)), registry_(std::move(registry)), id_(id) {}
    // Destroying the monitor is what uninstalls its handler; the id finds the entry wherever it
    // now stands in the list.
    ~Monitor() override {
        auto& monitors = registry_->monitors;
        monitors.erase(std::remove_if(monitors.begin(), monitors.end(),
                                      [this](const auto& m) { return m.first == id_; }),
                       monitors.end());
        calls_->push_back("keyMonitor.remove");
    }

private:
    std::shared_ptr<std::vector<std::string>> calls_;
    std::shared_ptr<HeadlessRegistry> registry_;
    int id_;
};

HeadlessRecordingWindows::HeadlessRecordingWindows(MainExecutor& executor,
                                                   std::optional<RecordingScreen> screen)
    : executor_(executor), screen_(std::move(screen)), calls_(std::make_shared<std::vector<std::string>>()),
      registry_(std::make_shared<HeadlessRegistry>()) {}

HeadlessRecordingWindows::~HeadlessRecordingWindows() = default;

std::unique_ptr<SelectionOverlay>
HeadlessRecordingWindows::makeSelectionOverlay(const RecordingScreen& screen,
                                               SelectionOverlay::Events events) {
    // Logged before the window is built, so "overlay.create" precedes whatever the overlay logs
    // itself.
    calls_->push_back("overlay.create");
    return std::make_unique<Overlay>(calls_, registry_, screen, std::move(events));
}

std::unique_ptr<WindowPicker> HeadlessRecordingWindows::makeWindowPicker(const RecordingScreen&,
                                                                         WindowPicker::Events events) {
    calls_->push_back("picker.create");
    return std::make_unique<Picker>(calls_, registry_, std::move(events));
}

std::unique_ptr<ControlPanel>
HeadlessRecordingWindows::makeControlPanel(const ControlPanel::Settings& settings) {
    calls_->push_back(settings.mode == ControlPanel::Mode::ready ? "panel.create.ready"
                                                                 : "panel.create.recording");
    return std::make_unique<Panel>(executor_, calls_, registry_, settings);
}

std::unique_ptr<KeyMonitor> HeadlessRecordingWindows::installKeyMonitor(KeyHandler handler) {
    calls_->push_back("keyMonitor.install");
    // Ids count up and are not reused, so a monitor going away cannot take a later one's handler
    // with it.
    int id = registry_->nextMonitor++;
    registry_->monitors.emplace_back(id, std::make_shared<KeyHandler>(std::move(handler)));
    return std::make_unique<Monitor>(calls_, registry_, id);
}

HeadlessRecordingWindows::Overlay* HeadlessRecordingWindows::overlay() const {
    return registry_->overlay;
}
HeadlessRecordingWindows::Picker* HeadlessRecordingWindows::picker() const {
    return registry_->picker;
}
HeadlessRecordingWindows::Panel* HeadlessRecordingWindows::panel() const {
    return registry_->panel;
}
int HeadlessRecordingWindows::installedKeyMonitors() const {
    return static_cast<int>(registry_->monitors.size());
}

bool HeadlessRecordingWindows::pressKey(const KeyEvent& event) {
    // Works on a copy because a handler may install or remove monitors while it runs, which would
    // invalidate the iterators of the registry's own list. A monitor installed during the call is
    // first asked at the next key.
    auto monitors = registry_->monitors;
    for (auto it = monitors.rbegin(); it != monitors.rend(); ++it)
        if ((*it->second)(event)) return true;
    return false;
}

// ---- overlay ----

HeadlessRecordingWindows::Overlay::Overlay(std::shared_ptr<std::vector<std::string>> calls,
                                           std::shared_ptr<HeadlessRegistry> registry, RecordingScreen screen,
                                           Events events)
    : calls_(std::move(calls)), registry_(std::move(registry)), screen_(std::move(screen)),
      events_(std::move(events)) {
    registry_->overlay = this;
}

HeadlessRecordingWindows::Overlay::~Overlay() {
    // Another overlay may have registered since, for example when a replacement is built before
    // the old one is destroyed; its entry must then stay.
    if (registry_->overlay == this) registry_->overlay = nullptr;
}

void HeadlessRecordingWindows::Overlay::log(const std::string& call) const {
    calls_->push_back("overlay." + call);
}

// Showing the overlay also turns on the crosshair and the escape monitor. orderOut() undoes
// neither: popCrosshair() and removeEscapeMonitor() are separate calls, so the log shows whether
// the owner made them.
void HeadlessRecordingWindows::Overlay::makeKeyAndOrderFront() {
    log("makeKeyAndOrderFront");
    visible_ = true;
    crosshairPushed_ = true;
    escapeMonitor_ = true;
    Announcer::shared().announce(
        "Screen region selection. Drag to select, or press Space for keyboard mode. Press Escape to cancel.",
        AnnouncementPriority::medium);
}

void HeadlessRecordingWindows::Overlay::orderOut() {
    log("orderOut");
    visible_ = false;
}

void HeadlessRecordingWindows::Overlay::removeEscapeMonitor() {
    log("removeEscapeMonitor");
    escapeMonitor_ = false;
}

void HeadlessRecordingWindows::Overlay::popCrosshair() {
    log("popCrosshair");
    crosshairPushed_ = false;
}

void HeadlessRecordingWindows::Overlay::enterReadyMode() {
    log("enterReadyMode");
    readyMode_ = true;
}

// Ends the selection phase in one step: with the escape monitor gone, pressEscape() now goes by
// the recording callbacks, or by selectionCancelled during a countdown.
void HeadlessRecordingWindows::Overlay::transitionToRecordingMode() {
    log("transitionToRecordingMode");
    readyMode_ = false;
    recordingMode_ = true;
    crosshairPushed_ = false;
    escapeMonitor_ = false;
}

void HeadlessRecordingWindows::Overlay::setAnnotationMode(bool on) {
    log(on ? "setAnnotationMode(true)" : "setAnnotationMode(false)");
    annotationMode_ = on;
    // The crosshair follows annotation mode both ways, so turning the mode off also drops a
    // crosshair pushed earlier.
    crosshairPushed_ = on;
}

void HeadlessRecordingWindows::Overlay::setCountdownMode(bool on) {
    log(on ? "setCountdownMode(true)" : "setCountdownMode(false)");
    countdownMode_ = on;
}

void HeadlessRecordingWindows::Overlay::setAnnotationObjects(AnnotationStore* store,
                                                             AnnotationDrawingHandler*) {
    // Only the store is kept, for annotationStore() to return; the drawing handler is ignored, as
    // nothing is drawn here.
    store_ = store;
}

// Converts from overlay coordinates to those the events report, using the screen given at
// construction. A hidden overlay yields none, which keeps select() and moveSelection() from
// firing.
std::optional<Rect> HeadlessRecordingWindows::Overlay::toDisplay(Rect r) const {
    if (!visible_) return std::nullopt;
    return ScreenCoordinates(screen_).viewToLocal(r);
}

void HeadlessRecordingWindows::Overlay::select(Rect overlayRect, bool autoStart) {
    currentRect_ = overlayRect;
    // Either side alone can fail the check: 19 × 300 is refused, 20 × 20 passes. A refusal also
    // clears the current rectangle and fires no event.
    if (overlayRect.width < 20 || overlayRect.height < 20) {
        Announcer::shared().announce("Selection too small (minimum 20×20). Try again.",
                                     AnnouncementPriority::medium);
        currentRect_.reset();
        return;
    }
    std::optional<Rect> region = toDisplay(overlayRect);
    // On a hidden overlay the rectangle stays recorded in currentRect(), but nobody is told of it.
    if (!region) return;
    // autoStart decides between recording at once and going to the ready state; one selection
    // fires one of the two events, not both.
    auto& handler = autoStart ? events_.selectionConfirmedForRecording : events_.selectionConfirmedForReady;
    if (handler) handler(*region);
}

void HeadlessRecordingWindows::Overlay::moveSelection(Rect overlayRect) {
    currentRect_ = overlayRect;
    // The rectangle is remembered in any mode, but the move is reported only while the overlay
    // waits in ready mode.
    if (!readyMode_) return;
    if (std::optional<Rect> region = toDisplay(overlayRect); region && events_.selectionMoved)
        events_.selectionMoved(*region);
}

void HeadlessRecordingWindows::Overlay::confirmReady() {
    if (readyMode_ && events_.readyConfirmed) events_.readyConfirmed();
}

// Escape is settled by the first rule that fits: the selection's own monitor, then a countdown or
// a capture not yet recording, both of which cancel the selection. While recording it leaves
// annotation mode if that is on, and otherwise cancels the recording.
void HeadlessRecordingWindows::Overlay::pressEscape() {
    if (escapeMonitor_) {
        if (events_.selectionCancelled) events_.selectionCancelled();
        return;
    }
    if (countdownMode_ || !recordingMode_) {
        if (events_.selectionCancelled) events_.selectionCancelled();
        return;
    }
    if (annotationMode_) {
        // Only asks for the toggle. annotationMode_ changes when the owner answers with
        // setAnnotationMode(false), and only after that does another Escape reach onCancel.
        if (callbacks_.onAnnotationToggle) callbacks_.onAnnotationToggle();
    } else if (callbacks_.onCancel) {
        callbacks_.onCancel();
    }
}

// ---- picker ----

HeadlessRecordingWindows::Picker::Picker(std::shared_ptr<std::vector<std::string>> calls,
                                         std::shared_ptr<HeadlessRegistry> registry, Events events)
    : calls_(std::move(calls)), registry_(std::move(registry)), events_(std::move(events)) {
    registry_->picker = this;
}

HeadlessRecordingWindows::Picker::~Picker() {
    if (registry_->picker == this) registry_->picker = nullptr;
}

void HeadlessRecordingWindows::Picker::makeKeyAndOrderFront() {
    calls_->push_back("picker.makeKeyAndOrderFront");
    visible_ = true;
    escapeMonitor_ = true;
    Announcer::shared().announce("Click a window to record. Press Escape to cancel.",
                                 AnnouncementPriority::medium);
}

void HeadlessRecordingWindows::Picker::removeEscapeMonitor() {
    calls_->push_back("picker.removeEscapeMonitor");
    escapeMonitor_ = false;
}

void HeadlessRecordingWindows::Picker::orderOut() {
    calls_->push_back("picker.orderOut");
    visible_ = false;
}

void HeadlessRecordingWindows::Picker::choose(const CaptureWindow& window) {
    if (events_.windowChosen) events_.windowChosen(window);
}

void HeadlessRecordingWindows::Picker::pressEscape() {
    // Escape counts only between makeKeyAndOrderFront() and removeEscapeMonitor(); hiding the
    // picker alone does not stop it.
    if (escapeMonitor_ && events_.cancelled) events_.cancelled();
}

// ---- panel ----

HeadlessRecordingWindows::Panel::Panel(MainExecutor& executor,
                                       std::shared_ptr<std::vector<std::string>> calls,
                                       std::shared_ptr<HeadlessRegistry> registry, Settings settings)
    : executor_(executor), calls_(std::move(calls)), registry_(std::move(registry)),
      settings_(std::move(settings)), mode_(settings_.mode), position_(settings_.selectionRegion) {
    registry_->panel = this;
}

HeadlessRecordingWindows::Panel::~Panel() {
    // The pending tick holds a bare `this`, so it is cancelled before the panel goes.
    countdownTick_.cancel();
    if (registry_->panel == this) registry_->panel = nullptr;
}

void HeadlessRecordingWindows::Panel::orderFront() {
    calls_->push_back("panel.orderFront");
    visible_ = true;
}

void HeadlessRecordingWindows::Panel::dismiss() {
    calls_->push_back("panel.dismiss");
    countdownTick_.cancel();
    // Dropped without being called: a dismissed countdown must not start a recording. It also
    // makes isCountdownRunning() false, and a tick that still arrives returns at once.
    countdownCompletion_ = nullptr;
    timerRunning_ = false;
    visible_ = false;
}

void HeadlessRecordingWindows::Panel::repositionBelow(Rect region) {
    calls_->push_back("panel.repositionBelow");
    position_ = region;
}

void HeadlessRecordingWindows::Panel::transitionToRecordingMode() {
    calls_->push_back("panel.transitionToRecordingMode");
    mode_ = Mode::recording;
}

void HeadlessRecordingWindows::Panel::startTimer() {
    calls_->push_back("panel.startTimer");
    timerRunning_ = true;
}

void HeadlessRecordingWindows::Panel::invalidateDisplayTimer() {
    calls_->push_back("panel.invalidateDisplayTimer");
    timerRunning_ = false;
}

void HeadlessRecordingWindows::Panel::startCountdown(int seconds, std::function<void()> completion) {
    calls_->push_back("panel.startCountdown(" + std::to_string(seconds) + ")");
    remaining_ = seconds;
    countdownCompletion_ = std::move(completion);
    // The first tick comes after a full second. startCountdown(3) leaves 2, then 1, then completes
    // on the third tick; a count of 0 or 1 completes on the first.
    countdownTick_ = executor_.postAfter(1.0, [this] { tick(); });
}

void HeadlessRecordingWindows::Panel::tick() {
    if (!countdownCompletion_) return;
    if (--remaining_ > 0) {
        countdownTick_ = executor_.postAfter(1.0, [this] { tick(); });
        return;
    }
    finishCountdown();
}

void HeadlessRecordingWindows::Panel::finishCountdown() {
    countdownTick_.cancel();
    // The completion is moved out and the member cleared before the call, so isCountdownRunning()
    // is already false inside it and a second finishCountdown() does nothing. The explicit nullptr
    // is needed because a moved-from std::function has an unspecified state. The call comes last,
    // as the completion may start a new countdown or destroy this panel.
    std::function<void()> completion = std::move(countdownCompletion_);
    countdownCompletion_ = nullptr;
    remaining_ = 0;
    if (completion) completion();
}

void HeadlessRecordingWindows::Panel::updatePauseButton(bool isPaused) {
    calls_->push_back(isPaused ? "panel.updatePauseButton(true)" : "panel.updatePauseButton(false)");
    pausedShown_ = isPaused;
    // The display timer follows the button: pausing stops it and resuming starts it again, without
    // a startTimer() entry in the log.
    timerRunning_ = !isPaused;
}

void HeadlessRecordingWindows::Panel::hideAnnotationMode() {
    calls_->push_back("panel.hideAnnotationMode");
    toolbarVisible_ = false;
}

void HeadlessRecordingWindows::Panel::toggleAnnotationToolbar() {
    calls_->push_back("panel.toggleAnnotationToolbar");
    toolbarVisible_ = !toolbarVisible_;
}

void HeadlessRecordingWindows::Panel::updateToolSelection(AnnotationTool tool) {
    // The choice is only logged; the panel keeps no current tool, and likewise no current colour.
    calls_->push_back("panel.updateToolSelection(" + std::string(rawValue(tool)) + ")");
}

void HeadlessRecordingWindows::Panel::updateColorSelection(AnnotationColor color) {
    calls_->push_back("panel.updateColorSelection(" + std::string(rawValue(color)) + ")");
}

} // namespace movlark
