/*
 * Keeps track of the current settings window and of whether it holds the application's
 * presentation. show() either raises the visible window or replaces a hidden one, and takes the
 * hold if it is not taken yet. The window's closed() signal leads to a deferred check that gives
 * the hold back, while discard() gives it back at once.
 */
#include "Settings/ui/SettingsWindowController.hpp"

#include "Shell/ui/PresentedWindows.hpp"
#include "Shell/AppPresentation.hpp"
#include "Settings/ui/SettingsWindow.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace movlark {

namespace {

LoginItemService* gLoginHelper = nullptr;
HotkeyBackend* gHotkeys = nullptr;
// Becomes null by itself when the window is deleted, so no code here has to reset it.
QPointer<SettingsWindow> gWindow;
bool gIsPromoted = false;

void closed() {
    // Checked once the window is off the screen.
    QTimer::singleShot(0, [] {
        if ((!gWindow || !gWindow->isVisible()) && gIsPromoted) {
            AppPresentation::release(AppPresentation::Holder::settings);
            gIsPromoted = false;
        }
    });
}

} // namespace

void SettingsWindowController::setServices(LoginItemService& loginHelper, HotkeyBackend& hotkeys) {
    gLoginHelper = &loginHelper;
    gHotkeys = &hotkeys;
}

SettingsWindow* SettingsWindowController::window() {
    return gWindow.data();
}

void SettingsWindowController::discard() {
    delete gWindow.data();
    if (gIsPromoted) AppPresentation::release(AppPresentation::Holder::settings);
    gIsPromoted = false;
}

void SettingsWindowController::show(std::optional<SettingsTab> tab) {
    // Done before the window is built, so that its constructor already opens on this tab; a
    // visible window follows through its observer.
    if (tab) SettingsTabSelection::shared().setSelected(*tab);
    if (gWindow && gWindow->isVisible()) {
        PresentedWindows::bringToFront(gWindow);
        return;
    }
    // Deleted from the event loop, so handlers of the old window that are still running can
    // finish.
    if (gWindow) gWindow->deleteLater();
    if (!gLoginHelper || !gHotkeys) return;
    auto* window = new SettingsWindow(*gLoginHelper, *gHotkeys);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Reopening before the deferred check has run finds the hold still taken and does not retain
    // it again.
    if (!gIsPromoted) {
        AppPresentation::retain(AppPresentation::Holder::settings);
        gIsPromoted = true;
    }
    QObject::connect(window, &SettingsWindow::closed, window, [] { closed(); });
    gWindow = window;
    PresentedWindows::bringToFront(window);
}

} // namespace movlark
