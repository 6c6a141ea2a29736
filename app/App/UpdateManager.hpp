#pragma once

namespace movlark {

// The process-wide holder of the updater. Installing a new version is the package manager's job
// on this desktop, so the updater only exists and starts: made on first use, never released.
// The About tab asks it for a user-initiated check. Main thread.
class UpdateManager {
public:
    static UpdateManager& shared();

    bool started() const { return started_; }
    // A user-initiated check ("Check for Updates…"): logs that updates come from the package
    // manager.
    void checkForUpdates();

private:
    UpdateManager();
    bool started_ = false;
};

} // namespace movlark
