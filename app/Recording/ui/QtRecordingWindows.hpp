#pragma once

#include "Recording/RecordingWindows.hpp"

#include <QPointer>

#include <functional>
#include <memory>

namespace movlark {

class FocusReturn;
class MainExecutor;
class QtSelectionOverlay;
class QtWindowPicker;

// The application's capture windows: the selection overlay and the window picker as X11
// override-redirect windows over the main display, and the application-wide key monitor. When
// the overlay or the picker goes, the window that had the keyboard before gets it back.
// Main thread only.
class QtRecordingWindows : public RecordingWindows {
public:
    // Makes the control panel of a capture.
    using PanelFactory = std::function<std::unique_ptr<ControlPanel>(const ControlPanel::Settings&)>;

    // `panelFactory` empty: the Qt control panel, stacked above the overlay shown at the time.
    QtRecordingWindows(MainExecutor& executor, PanelFactory panelFactory = {});
    ~QtRecordingWindows() override;

    // The display RandR calls primary, else the first one; framed as the overlays see screens.
    std::optional<RecordingScreen> mainScreen() override;
    std::unique_ptr<SelectionOverlay> makeSelectionOverlay(const RecordingScreen& screen,
                                                           SelectionOverlay::Events events) override;
    std::unique_ptr<WindowPicker> makeWindowPicker(const RecordingScreen& screen,
                                                   WindowPicker::Events events) override;
    std::unique_ptr<ControlPanel> makeControlPanel(const ControlPanel::Settings& settings) override;
    std::unique_ptr<KeyMonitor> installKeyMonitor(KeyHandler handler) override;

    // The widget behind a window these made (null for another kind), for checks.
    static QtSelectionOverlay* overlayWidget(SelectionOverlay& overlay);
    static QtWindowPicker* pickerWidget(WindowPicker& picker);

private:
    MainExecutor& executor_;
    PanelFactory panelFactory_;
    QPointer<QtSelectionOverlay> overlay_;
    std::shared_ptr<FocusReturn> focusReturn_;
};

} // namespace movlark
