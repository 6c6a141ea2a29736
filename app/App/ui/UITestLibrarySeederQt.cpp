/*
 * Binds the three-argument showMainWindowIfSeeded() to the Qt main executor and to an action that
 * shows the shared main window.
 */
#include "App/UITestLibrarySeeder.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Library/ui/MainWindowController.hpp"

namespace movlark::UITestLibrarySeeder {

void showMainWindowIfSeeded(const std::vector<std::string>& args) {
    showMainWindowIfSeeded(args, QtMainExecutor::shared(), [] { MainWindowController::shared().show(); });
}

} // namespace movlark::UITestLibrarySeeder
