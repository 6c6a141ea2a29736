/*
 * Works out the install log sheet's wording and optional blocks from its inputs alone. The title,
 * the Automation button and the PATH block all start from header(), so they agree on the phase of
 * the run.
 */
#include "About/CLIInstallLogContent.hpp"

namespace movlark {

CLIInstallLogContent::Header CLIInstallLogContent::header(const CLIInstallLogInputs& in) {
    // A run in progress wins over didSucceed, so an early success is not shown as complete.
    if (in.isInstalling) return Header::inProgress;
    return in.didSucceed ? Header::complete : Header::failed;
}

CLIInstallLogContent::Text CLIInstallLogContent::title(const CLIInstallLogInputs& in) {
    switch (header(in)) {
    case Header::inProgress:
        return in.isUpdate ? Text{"settings.install.updateInProgress", "Updating CLI Tool..."}
                           : Text{"settings.install.inProgress", "Installing CLI Tool..."};
    case Header::complete:
        return in.isUpdate ? Text{"settings.install.updateComplete", "Update Complete"}
                           : Text{"settings.install.complete", "Installation Complete"};
    case Header::failed:
        break;
    }
    // Placed after the switch so that every path returns a text.
    return in.isUpdate ? Text{"settings.install.updateFailed", "Update Failed"}
                       : Text{"settings.install.failed", "Installation Failed"};
}

bool CLIInstallLogContent::showsAutomationButton(const CLIInstallLogInputs& in) {
    return header(in) == Header::failed && in.errorKind == CLIInstallErrorKind::appleEventsDenied;
}

CLIInstallLogContent::PathBlock CLIInstallLogContent::pathBlock(const CLIInstallLogInputs& in) {
    // Without a successful run there is no PATH help, even when a folder is set.
    if (header(in) != Header::complete || !(in.pathFixDir || in.pathFixed)) return PathBlock::none;
    if (in.pathFixed) return PathBlock::updated;
    // A folder alone is not enough: with neither action given, the block would have nothing to
    // offer.
    return in.hasFixPath || in.hasCopyPath ? PathBlock::actions : PathBlock::none;
}

CLIInstallLogContent::Text CLIInstallLogContent::closeButton(const CLIInstallLogInputs& in) {
    return in.isInstalling ? Text{"settings.install.cancel", "Cancel"} : Text{"settings.install.done", "Done"};
}

} // namespace movlark
