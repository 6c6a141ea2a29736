#pragma once

#include <optional>
#include <string>

namespace movlark {

// The process-wide holder of the updater, made on first use (the launch sequence touches it)
// and never released. Installing a new version is the package manager's job on this desktop,
// so the updater's one duty is the user-initiated check ("Check for Updates…"): it asks the
// releases service for its latest version and tells the user what that means for this one.
class UpdateManager {
public:
    static UpdateManager& shared();

    bool started() const { return started_; }

    // The user-initiated check. Blocking (an HTTP request, cancelled through CurrentTask): run it
    // off the main thread. The answer to show the user; in a build that has no releases service
    // set up, that it is not set up, without asking.
    std::string checkForUpdates();

    // What the user is told: a newer release by name, up to date, or that the service could
    // not be asked (`latest` none).
    static std::string answer(const std::optional<std::string>& latest, const std::string& current);

private:
    UpdateManager();
    bool started_ = false;
};

} // namespace movlark
