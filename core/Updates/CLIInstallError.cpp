/*
 * Builds the install errors, pairing each kind with the sentence shown to the user; the private
 * constructor makes these factories the way to create one.
 */
#include "Updates/CLIInstallError.hpp"

namespace movlark {

CLIInstallError CLIInstallError::installFailed(const std::string& message) {
    // The bare message is kept beside the full sentence: for "disk full", message() gives just
    // that and what() gives "Installation failed: disk full".
    return {Kind::installFailed, message, "Installation failed: " + message};
}

CLIInstallError CLIInstallError::copyFailed(const std::string& message) {
    return {Kind::copyFailed, message, "Couldn't copy the Movlark CLI: " + message};
}

CLIInstallError CLIInstallError::bundledBinaryMissing() {
    // The empty braces leave message() empty, as this kind carries no detail.
    return {Kind::bundledBinaryMissing,
            {},
            "The Movlark CLI is missing from the installed application. Reinstall Movlark, or run the manual "
            "install command in a terminal."};
}

CLIInstallError CLIInstallError::userLocalBinAccessDenied() {
    return {Kind::userLocalBinAccessDenied,
            {},
            "Movlark wasn't given access to the install folder. The CLI was not installed."};
}

CLIInstallError CLIInstallError::appleEventsDenied() {
    return {Kind::appleEventsDenied,
            {},
            "Movlark couldn't control the terminal to run the installer. Allow it in the desktop's settings, "
            "or use the per-user install instead."};
}

} // namespace movlark
