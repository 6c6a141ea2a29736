/*
 * Fetches the latest release version and words the answer shown to the user, with the fetch kept
 * apart from the wording so that it can run on a worker.
 */
#include "About/UpdateCheckAnswer.hpp"

#include "App/Localizer.hpp"
#include "Types/VersionUtils.hpp"
#include "Updates/UpdateChecker.hpp"

namespace movlark::UpdateCheckAnswer {

std::optional<std::string> fetchLatest() { return UpdateChecker::fetchLatestVersion(); }

std::string text(const std::optional<std::string>& latest, const std::string& current) {
    // Handled first, because the lines below dereference the optional.
    if (!latest) return Localizer::text("settings.update.unreachable", "Couldn't check for updates. Try again later.");
    if (VersionUtils::isVersion(*latest, current))
        return Localizer::text("settings.update.available", "A new version is available: ") + *latest;
    return Localizer::text("settings.update.upToDate", "Movlark is up to date.") + " (" + current + ")";
}

} // namespace movlark::UpdateCheckAnswer
