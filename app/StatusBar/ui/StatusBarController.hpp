#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingPhase.hpp"

#include <QObject>
#include <QPixmap>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace movlark {

class MainExecutor;
class RecordingState;
class ViewerOpening;

// The application's presence in the system tray: one icon whose picture, tooltip and animation
// follow the recording phase, and the menu it opens on a left or a right click (the recording
// commands, opening a file, the five newest recordings, help, the home window, settings, quit).
// Created once at launch and kept for the life of the process. Main thread only.
//
// The phase comes in from outside: the application calls updateIcon() on every phase change.
// The controller itself re-applies the current phase after a settings change and after a change
// of the command-line tool update flag, and follows the recording state's encoding progress.
class StatusBarController : public QObject {
    Q_OBJECT

public:
    // The four commands that the application menu forwards here.
    enum class MenuAction { region, window, fullScreen, openGIF };

    // What the menu's commands reach outside the recording state and the viewer. An empty
    // function means: the application's own (home window, settings window, quitting the Qt
    // application, the crash log's recent-crash test, the clipboard export); the two diagnostics
    // commands do nothing unless given.
    struct Commands {
        std::function<void()> openHome;
        std::function<void()> openSettings;
        std::function<void()> exportDiagnostics;
        std::function<void()> reportLastCrash;
        std::function<bool()> hasRecentCrash;
        std::function<void()> quit;
        // Puts a recent recording's bytes on the clipboard as `format` (by default the application's
        // clipboard export); `file` is where they were read from.
        std::function<void(const std::vector<uint8_t>& bytes, OutputFormat format,
                           const std::filesystem::path& file)>
            copyGIF;
    };

    // `recordingState`, `viewers` and `executor` must outlive the controller. The icon shows the
    // current phase (its picture, tooltip and accessible text) from the start.
    StatusBarController(RecordingState& recordingState, ViewerOpening& viewers, MainExecutor& executor,
                        Commands commands = {});
    ~StatusBarController() override;
    StatusBarController(const StatusBarController&) = delete;
    StatusBarController& operator=(const StatusBarController&) = delete;

    // Applies the phase's picture, tint, tooltip and animation (blink while recording, a turning
    // gear while encoding), and retitles the menu's recording commands for what they do in it.
    void updateIcon(RecordingPhase phase);

    // The application menu's commands: the three recording triggers and the open panel.
    void perform(MenuAction action);

    // The file dialog for GIF files (several may be chosen); each chosen file opens in a viewer,
    // in the dialog's order. Reads no state of the controller.
    void openGIFFile();

    // The idle picture at `pointSize` (14, 18 or 22) in pixels: a rounded rectangle and a corner
    // triangle drawn in black on a transparent ground.
    static QPixmap makeTrayIcon(int pointSize);

    QSystemTrayIcon& trayIcon();
    QMenu& menu();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace movlark
