#pragma once

#include "MCP/MCPClient.hpp"
#include "MCP/MCPClientStatus.hpp"
#include "MCP/MCPInstallResult.hpp"
#include "Updates/CLIInstallTier.hpp"
#include "Updates/CLIUpdateStatus.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// How an install run ended: success, or the error's description and whether the terminal could
// not be driven (the one failure the sheet has extra help for).
struct CLIInstallOutcome {
    bool succeeded = false;
    std::string errorDescription;
    bool appleEventsDenied = false;
};

// Everything the About tab asks of the world: the command-line tool, the AI hosts, the
// clipboard, the preferences and the notification centre. The application's implementation
// (ProductionAboutServices) calls the installers; tests give scripted answers.
//
// The calls marked "worker" block and are made on a worker thread, never the main thread; the
// others are made on the main thread.
class AboutServices {
public:
    virtual ~AboutServices() = default;

    // worker: the installed tool's path, or none.
    virtual std::optional<std::string> detectInstalledPath() = 0;
    // worker: the tool's version and the latest release, or none when either can't be had.
    virtual std::optional<CLIUpdateStatus> checkUpdateStatus(const std::string& installedPath) = 0;
    // worker: one install run; no tier is the automatic choice. `onLog` gets each line, in order,
    // on the worker thread, only while the call runs.
    virtual CLIInstallOutcome install(std::optional<CLIInstallTier> tier, bool isUpdate, bool isReinstall,
                                      const std::function<void(const std::string&)>& onLog) = 0;
    // worker: whether `folder` is missing from the application's PATH.
    virtual bool needsPathFix(const std::string& folder) = 0;
    // main: adds `folder` to the shell start-up file; false when that failed.
    virtual bool appendPathToRC(const std::string& folder) = 0;

    // worker: the AI hosts' state, and the registration runs.
    virtual std::vector<MCPClientStatus> detectClients() = 0;
    virtual std::vector<MCPInstallResult> registerClients(const std::vector<MCPClient>& clients,
                                                          const std::string& binaryPath) = 0;
    virtual std::vector<MCPInstallResult> unregisterClients(const std::vector<MCPClient>& clients) = 0;

    // main
    virtual bool isSandboxed() = 0;
    // Whether this build may run the system-wide install at all: it runs the vendor's script only
    // when the build pins the script's checksum.
    virtual bool systemWideInstallAvailable() = 0;
    // Whether this build can ask the releases service (it has the service's address and key);
    // without that no update status is ever known.
    virtual bool updateChecksSetUp() = 0;
    virtual std::string manualInstallCommand() = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
    virtual void removeLastNotifiedCLIVersion() = 0;
    virtual void postCLIUpdateAvailableChanged() = 0;
};

} // namespace movlark
