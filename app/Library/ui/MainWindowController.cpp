/*
 * Keeps at most one home window current and ties AppPresentation's hold to it. With window_ set,
 * show() only fronts that window; otherwise it takes the hold and builds one. Closing and
 * discard() both clear window_ before the window is destroyed, but closing defers the destruction
 * and release while discard() does both at once.
 */
#include "Library/ui/MainWindowController.hpp"

#include "Shell/ui/PresentedWindows.hpp"
#include "Shell/AppPresentation.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Library/ui/HomeWindow.hpp"
#include "Platform/Log.hpp"

#include <QApplication>
#include <QTimer>

namespace movlark {

MainWindowController& MainWindowController::shared() {
    static MainWindowController controller;
    return controller;
}

void MainWindowController::configure(RecordingState& recordingState, ViewerOpening& viewer,
                                     WorkQueue& thumbnails) {
    recordingState_ = &recordingState;
    viewer_ = &viewer;
    thumbnails_ = &thumbnails;
}

void MainWindowController::show() {
    if (window_) {
        PresentedWindows::bringToFront(window_);
        return;
    }
    if (!recordingState_ || !viewer_ || !thumbnails_) {
        log::error("Movlark: main window asked to open before configure(recordingState:viewerManager:)");
        return;
    }
    // Taken only past both early returns, so a call that makes no window leaves no hold behind.
    AppPresentation::retain(AppPresentation::Holder::mainWindow);
    auto* window = new HomeWindow(*recordingState_, *viewer_, *thumbnails_, [this] { windowClosed(); });
    window->placeInitially();
    window_ = window;
    PresentedWindows::bringToFront(window);
}

void MainWindowController::windowClosed() {
    HomeWindow* closed = window_;
    // Cleared before the deferred deletion, so a show() in between builds a new window instead of
    // fronting the closing one.
    window_ = nullptr;
    if (closed) closed->deleteLater();
    // One turn later, unless a new window came first: the hold then stays with that one.
    QTimer::singleShot(0, [this] {
        if (!window_) AppPresentation::release(AppPresentation::Holder::mainWindow);
    });
}

void MainWindowController::discard() {
    if (!window_) return;
    HomeWindow* window = window_;
    // Code run by the destructor already finds window() null.
    window_ = nullptr;
    delete window;
    AppPresentation::release(AppPresentation::Holder::mainWindow);
}

} // namespace movlark
