#pragma once

#include "Library/ui/HomeWindow.hpp"

#include <QPointer>

namespace movlark {

class RecordingState;
class ViewerOpening;
class WorkQueue;

// Creates, shows and forgets the home window; one per process. While the window is open it holds
// AppPresentation's `mainWindow`; closing gives it back one main-loop turn later unless a new
// window was made first. Main thread.
class MainWindowController {
public:
    static MainWindowController& shared();

    // Once at launch, before any show(); all three must outlive every window. `thumbnails` makes
    // the library's pictures: the application's thumbnail lane, never the one viewers decode on.
    void configure(RecordingState& recordingState, ViewerOpening& viewer, WorkQueue& thumbnails);
    // Fronts and activates the open window, or makes one (at its stored frame, else centred).
    // Before configure(): logs "Movlark: main window asked to open before
    // configure(recordingState:viewerManager:)" and does nothing.
    void show();
    HomeWindow* window() const { return window_; }
    // Destroys the window at once (quit, tests).
    void discard();

private:
    MainWindowController() = default;
    void windowClosed();

    RecordingState* recordingState_ = nullptr;
    ViewerOpening* viewer_ = nullptr;
    WorkQueue* thumbnails_ = nullptr;
    QPointer<HomeWindow> window_;
};

} // namespace movlark
