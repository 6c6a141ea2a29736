/*
 * Keeps two values for the whole process in function-local statics, made on first use: the tray
 * geometry provider, which each setter call replaces, and a guarded pointer to the splash window.
 */
#include "App/ui/SplashWindowController.hpp"

namespace movlark {

namespace {
SplashWindowController::TrayGeometry& trayGeometry() {
    static SplashWindowController::TrayGeometry provider;
    return provider;
}
// A QPointer turns null when its widget is deleted, so window() cannot return a dangling pointer.
QPointer<QWidget>& splashWindow() {
    static QPointer<QWidget> window;
    return window;
}
} // namespace

void SplashWindowController::setTrayGeometryProvider(TrayGeometry provider) {
    trayGeometry() = std::move(provider);
}

void SplashWindowController::show() {}
void SplashWindowController::nudge() {}
void SplashWindowController::animateToMenuBarIcon() {}
void SplashWindowController::closeWithoutAnimation() {}

QWidget* SplashWindowController::window() {
    return splashWindow().data();
}

void SplashWindowController::bringForward() {}

} // namespace movlark
