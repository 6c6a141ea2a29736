#pragma once

#include "Recording/ControlPanel.hpp"

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace movlark {

class MainExecutor;

// What the Qt control panel needs besides the panel's own settings.
struct QtControlPanelOptions {
    // The selection overlay's X window: the panel is restacked directly above it whenever it is
    // shown. 0 when there is no overlay (window and full-screen recordings).
    uint32_t overlayWindow = 0;
    // Runs the countdown and clock ticks; null: the application's GUI thread.
    MainExecutor* executor = nullptr;
    // Seconds on a steady clock for the recording clock; empty: std::chrono::steady_clock.
    std::function<double()> now;
};

// The control panel as an override-redirect X window above the selection overlay, drawn with
// Qt Widgets. Round corners come from an ARGB window when a compositing manager runs, else from
// a shape mask. The window is named "controlPanel"; each button's objectName is its accessibility
// label key. Main thread only.
class QtControlPanel : public ControlPanel {
public:
    ~QtControlPanel() override = default;

    // The panel's top-level window (never null while the panel lives).
    virtual QWidget* window() const = 0;
};

std::unique_ptr<QtControlPanel> makeQtControlPanel(const ControlPanel::Settings& settings,
                                                   QtControlPanelOptions options = {});

} // namespace movlark
