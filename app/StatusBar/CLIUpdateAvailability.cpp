/*
 * Keeps the last reported version under a mutex and announces each report, even one that repeats
 * the stored value.
 */
#include "StatusBar/CLIUpdateAvailability.hpp"

#include "Shell/NotificationCenter.hpp"
#include "Settings/SettingsNotification.hpp"

#include <mutex>

namespace movlark::CLIUpdateAvailability {

namespace {
std::mutex mutex;
std::optional<std::string> stored;
} // namespace

std::optional<std::string> newerVersion() {
    std::lock_guard lock(mutex);
    return stored;
}

void post(std::optional<std::string> version) {
    {
        std::lock_guard lock(mutex);
        stored = std::move(version);
    }
    // Posted with the mutex released: an observer called from here may itself call newerVersion().
    NotificationCenter::defaultCenter().post(SettingsNotification::cliUpdateAvailableChanged);
}

} // namespace movlark::CLIUpdateAvailability
