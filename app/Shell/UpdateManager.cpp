/*
 * Answers an update check with one sentence for the user: checkForUpdates() obtains the versions,
 * and answer() chooses the words from those two values alone.
 */
#include "Shell/UpdateManager.hpp"

#include "Shell/Localizer.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Log.hpp"
#include "Types/VersionUtils.hpp"
#include "Updates/UpdateChecker.hpp"

namespace movlark {

UpdateManager& UpdateManager::shared() {
    // Never deleted, so no destructor runs at exit while other code may still hold the reference.
    static UpdateManager* instance = new UpdateManager();
    return *instance;
}

UpdateManager::UpdateManager() : started_(true) {
    log::info("Movlark: updater started (new versions come from the package manager)");
}

std::string UpdateManager::checkForUpdates() {
    // Without the service's address or key there is nobody to ask: saying so is the only true
    // answer, not "try again later".
    if (!UpdateChecker::isSetUp())
        return Localizer::text("settings.update.notSetUp", "Update checks are not set up in this build.");
    // The lookup finishes before this returns, so the caller waits for it.
    return answer(UpdateChecker::fetchLatestVersion(), AppInfo::shortVersion());
}

std::string UpdateManager::answer(const std::optional<std::string>& latest, const std::string& current) {
    // Has to come first, because the lines below dereference `latest`.
    if (!latest)
        return Localizer::text("settings.update.unreachable", "Couldn't check for updates. Try again later.");
    if (VersionUtils::isVersion(*latest, current))
        return Localizer::text("settings.update.available", "A new version is available: ") + *latest;
    return Localizer::text("settings.update.upToDate", "Movlark is up to date.") + " (" + current + ")";
}

} // namespace movlark
