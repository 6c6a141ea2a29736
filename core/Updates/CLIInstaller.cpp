#include "Updates/CLIInstaller.hpp"

#include "MCP/UserHome.hpp"

namespace movlark {

std::optional<std::string> CLIInstaller::installedPath() { return std::nullopt; }
std::optional<std::string> CLIInstaller::detectInstalledPath() { return std::nullopt; }
std::optional<CLIUpdateStatus> CLIInstaller::checkUpdateStatus(const std::string&) { return std::nullopt; }
std::optional<std::string> CLIInstaller::bookmarkedBinaryPath() { return std::nullopt; }
std::optional<std::string> CLIInstaller::localVersion(const std::string&) { return std::nullopt; }
std::optional<std::string> CLIInstaller::versionInOutput(std::string_view) { return std::nullopt; }
std::optional<std::string> CLIInstaller::remoteVersion() { return std::nullopt; }
CLIInstaller::ShellResult CLIInstaller::runShell(const std::string&, bool) { return {}; }
std::vector<std::string> CLIInstaller::cliCandidates() {
    return {"/usr/local/bin/movlark", userHomeFolder() + "/.local/bin/movlark"};
}
void CLIInstaller::install(const LogAction&, bool, bool) { throw CLIInstallError::installFailed("not built yet"); }
void CLIInstaller::installToUserLocal(const LogAction&, bool, bool) {
    throw CLIInstallError::installFailed("not built yet");
}
void CLIInstaller::installToUsrLocal(const LogAction&, bool, bool) {
    throw CLIInstallError::installFailed("not built yet");
}
void CLIInstaller::install(std::optional<CLIInstallTier>, const LogAction&, bool, bool) {
    throw CLIInstallError::installFailed("not built yet");
}
std::optional<std::filesystem::path> CLIInstaller::bundledCLIPath() { return std::nullopt; }
std::filesystem::path CLIInstaller::userLocalFolder() { return std::filesystem::path(userHomeFolder()) / ".local/bin"; }
std::filesystem::path CLIInstaller::appendPathToRC(const std::filesystem::path&) {
    throw CLIInstallError::installFailed("not built yet");
}
bool CLIInstaller::needsPathFix(const std::filesystem::path&) { return false; }
std::string CLIInstaller::pathExportLine(const std::filesystem::path&) { return {}; }
std::string CLIInstaller::manualInstallCommand() { return {}; }
std::string CLIInstaller::installScriptURL() { return {}; }
std::string CLIInstaller::installScriptPin() { return {}; }

} // namespace movlark
