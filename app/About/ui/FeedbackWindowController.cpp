/*
 * Keeps one current feedback window in a static slot: show() raises it while it is visible, and
 * otherwise builds a fresh one centred in the primary screen's available area.
 */
#include "About/ui/FeedbackWindowController.hpp"

#include "Shell/ui/PresentedWindows.hpp"
#include "About/ui/FeedbackWindow.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace movlark {

QPointer<FeedbackWindow>& FeedbackWindowController::slot() {
    static QPointer<FeedbackWindow> window;
    return window;
}

FeedbackWindow* FeedbackWindowController::window() { return slot().data(); }

void FeedbackWindowController::show() {
    QPointer<FeedbackWindow>& current = slot();
    if (current && current->isVisible()) {
        PresentedWindows::bringToFront(current);
        return;
    }
    // A closed window goes, with whatever its form held.
    if (current) current->deleteLater();
    auto* window = new FeedbackWindow;
    window->onClosedAfterSuccess = [](FeedbackWindow* closed) {
        // A window that has since been replaced no longer matches, and show() has already
        // scheduled its deletion.
        if (slot() == closed) {
            slot() = nullptr;
            closed->deleteLater();
        }
    };
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // An area of 1920 × 1040 at 0,0 has its centre at 959,519, which puts a 420 × 400 window
        // at 749,319.
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    PresentedWindows::bringToFront(window);
    current = window;
}

} // namespace movlark
