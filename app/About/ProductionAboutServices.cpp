/*
 * Carries out the About tab's requests by handing them to the command-line tool installer, the AI
 * host installer, the update checker, the preferences and the notification centre. Most methods
 * are plain forwards that keep no state; the clipboard function given at construction is the one
 * thing held. The work lies in the install and path calls, which turn exceptions into return
 * values so that the caller reads an outcome instead of catching.
 */
#include "About/ProductionAboutServices.hpp"

#include "Shell/NotificationCenter.hpp"
#include "MCP/MCPInstaller.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Updates/CLIInstaller.hpp"
#include "Updates/UpdateChecker.hpp"

#include <cstdlib>
#include <exception>

namespace movlark {

ProductionAboutServices::ProductionAboutServices(std::function<void(const std::string&)> clipboard)
    : clipboard_(std::move(clipboard)) {}

std::optional<std::string> ProductionAboutServices::detectInstalledPath() { return CLIInstaller::detectInstalledPath(); }

std::optional<CLIUpdateStatus> ProductionAboutServices::checkUpdateStatus(const std::string& installedPath) {
    return CLIInstaller::checkUpdateStatus(installedPath);
}

// The outcome's fields are success, message and whether the Apple Events permission was denied.
// Handlers are tried in order, so the installer's own error comes first: it alone can set the last
// field.
CLIInstallOutcome ProductionAboutServices::install(std::optional<CLIInstallTier> tier, bool isUpdate, bool isReinstall,
                                                   const std::function<void(const std::string&)>& onLog) {
    try {
        // The installer takes the log callback second, ahead of the two flags, unlike this method.
        // The flags are adjacent bools, so the compiler would not notice them swapped.
        CLIInstaller::install(tier, onLog, isUpdate, isReinstall);
        return {true, {}, false};
    } catch (const CLIInstallError& error) {
        return {false, error.errorDescription(), error.kind() == CLIInstallError::Kind::appleEventsDenied};
    } catch (const std::exception& error) {
        return {false, error.what(), false};
    }
}

// A sandboxed process gets false at once, without the installer being asked.
bool ProductionAboutServices::needsPathFix(const std::string& folder) {
    return !isSandboxed() && CLIInstaller::needsPathFix(folder);
}

bool ProductionAboutServices::appendPathToRC(const std::string& folder) {
    try {
        CLIInstaller::appendPathToRC(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<MCPClientStatus> ProductionAboutServices::detectClients() { return MCPInstaller::detectClients(); }

std::vector<MCPInstallResult> ProductionAboutServices::registerClients(const std::vector<MCPClient>& clients,
                                                                       const std::string& binaryPath) {
    return MCPInstaller::install(clients, binaryPath);
}

std::vector<MCPInstallResult> ProductionAboutServices::unregisterClients(const std::vector<MCPClient>& clients) {
    return MCPInstaller::uninstall(clients);
}

// Presence alone decides: a variable set to an empty value still counts as sandboxed.
bool ProductionAboutServices::isSandboxed() { return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr; }

bool ProductionAboutServices::systemWideInstallAvailable() {
    return !CLIInstaller::installScriptPin().empty();
}

bool ProductionAboutServices::updateChecksSetUp() {
    return UpdateChecker::isSetUp();
}

std::string ProductionAboutServices::manualInstallCommand() { return CLIInstaller::manualInstallCommand(); }

void ProductionAboutServices::copyToClipboard(const std::string& text) {
    // Calling an empty std::function throws std::bad_function_call, so without a clipboard the
    // text is dropped quietly.
    if (clipboard_) clipboard_(text);
}

void ProductionAboutServices::removeLastNotifiedCLIVersion() {
    PreferencesStore::standard().remove("lastNotifiedCLIVersion");
}

void ProductionAboutServices::postCLIUpdateAvailableChanged() {
    NotificationCenter::defaultCenter().post(SettingsNotification::cliUpdateAvailableChanged);
}

} // namespace movlark
