/*
 * Only writes log lines: one when shared() first builds the object, one per requested check.
 */
#include "App/UpdateManager.hpp"

#include "Platform/Log.hpp"

namespace movlark {

UpdateManager& UpdateManager::shared() {
    // The pointer is never deleted, so references stay valid even during exit.
    static UpdateManager* instance = new UpdateManager();
    return *instance;
}

UpdateManager::UpdateManager() : started_(true) {
    log::info("Movlark: updater started (new versions come from the package manager)");
}

void UpdateManager::checkForUpdates() {
    log::info("Movlark: update check asked; new versions come from the package manager");
}

} // namespace movlark
