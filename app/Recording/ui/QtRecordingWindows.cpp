#include "Recording/ui/QtRecordingWindows.hpp"

#include "Platform/DisplayProvider.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/ui/QtKeyMonitor.hpp"
#include "Recording/ui/QtSelectionOverlay.hpp"
#include "Recording/ui/QtWindowPicker.hpp"

#include <string>
#include <vector>

namespace movlark {

QtRecordingWindows::QtRecordingWindows(MainExecutor& executor, PanelFactory panelFactory)
    : panelFactory_(std::move(panelFactory)), headless_(executor, std::nullopt) {}

QtRecordingWindows::~QtRecordingWindows() = default;

std::optional<RecordingScreen> QtRecordingWindows::mainScreen() {
    auto provider = DisplayProvider::current();
    std::vector<DisplayInfo> displays = provider->activeDisplays();
    if (displays.empty()) return std::nullopt;
    DisplayInfo main = displays.front();
    if (auto id = provider->mainDisplayID())
        for (const DisplayInfo& display : displays)
            if (display.id == *id) main = display;
    return ScreenCoordinates::screenForDisplay(main.id, main.bounds, main.bounds.height, std::to_string(main.id));
}

std::unique_ptr<SelectionOverlay> QtRecordingWindows::makeSelectionOverlay(const RecordingScreen& screen,
                                                                           SelectionOverlay::Events events) {
    return std::make_unique<QtSelectionOverlay>(screen, std::move(events));
}

std::unique_ptr<WindowPicker> QtRecordingWindows::makeWindowPicker(const RecordingScreen& screen,
                                                                   WindowPicker::Events events) {
    return std::make_unique<QtWindowPicker>(screen, std::move(events));
}

std::unique_ptr<ControlPanel> QtRecordingWindows::makeControlPanel(const ControlPanel::Settings& settings) {
    if (panelFactory_) return panelFactory_(settings);
    return headless_.makeControlPanel(settings);
}

std::unique_ptr<KeyMonitor> QtRecordingWindows::installKeyMonitor(KeyHandler handler) {
    return std::make_unique<QtKeyMonitor>(std::move(handler));
}

} // namespace movlark
