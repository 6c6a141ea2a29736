#pragma once

#include "About/AboutServices.hpp"

#include <functional>

namespace movlark {

// The About tab's services in the application: the command-line tool installer, the AI host
// installer, the standard preferences and the default notification centre. The clipboard is the
// toolkit's, handed in by the view.
class ProductionAboutServices : public AboutServices {
public:
    explicit ProductionAboutServices(std::function<void(const std::string&)> clipboard);

    std::optional<std::string> detectInstalledPath() override;
    std::optional<CLIUpdateStatus> checkUpdateStatus(const std::string& installedPath) override;
    CLIInstallOutcome install(std::optional<CLIInstallTier> tier, bool isUpdate, bool isReinstall,
                              const std::function<void(const std::string&)>& onLog) override;
    bool needsPathFix(const std::string& folder) override;
    bool appendPathToRC(const std::string& folder) override;
    std::vector<MCPClientStatus> detectClients() override;
    std::vector<MCPInstallResult> registerClients(const std::vector<MCPClient>& clients,
                                                  const std::string& binaryPath) override;
    std::vector<MCPInstallResult> unregisterClients(const std::vector<MCPClient>& clients) override;
    bool isSandboxed() override;
    bool systemWideInstallAvailable() override;
    bool updateChecksSetUp() override;
    std::string manualInstallCommand() override;
    void copyToClipboard(const std::string& text) override;
    void removeLastNotifiedCLIVersion() override;
    void postCLIUpdateAvailableChanged() override;

private:
    std::function<void(const std::string&)> clipboard_;
};

} // namespace movlark
