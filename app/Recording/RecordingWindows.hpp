#pragma once

#include "Recording/ControlPanel.hpp"
#include "Recording/KeyEvent.hpp"
#include "Recording/KeyMonitor.hpp"
#include "Recording/RecordingScreen.hpp"
#include "Recording/SelectionOverlay.hpp"
#include "Recording/WindowPicker.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace movlark {

// Makes the windows of a capture. The application's form shows Qt windows; tests and the
// developer tool use headless fakes. Main thread only.
class RecordingWindows {
public:
    // Returns true when the key was consumed.
    using KeyHandler = std::function<bool(const KeyEvent&)>;

    virtual ~RecordingWindows() = default;

    // The screen with the pointer's focus, where a capture starts; none without a screen.
    virtual std::optional<RecordingScreen> mainScreen() = 0;
    virtual std::unique_ptr<SelectionOverlay> makeSelectionOverlay(const RecordingScreen& screen,
                                                                   SelectionOverlay::Events events) = 0;
    virtual std::unique_ptr<WindowPicker> makeWindowPicker(const RecordingScreen& screen, WindowPicker::Events events) = 0;
    virtual std::unique_ptr<ControlPanel> makeControlPanel(const ControlPanel::Settings& settings) = 0;
    // An application-wide key-down monitor; removed when the returned object goes away.
    virtual std::unique_ptr<KeyMonitor> installKeyMonitor(KeyHandler handler) = 0;
};

} // namespace movlark
