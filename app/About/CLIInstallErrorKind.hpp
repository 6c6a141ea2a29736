#pragma once

namespace movlark {

// Which kind-specific help the install log sheet gives a failed run.
enum class CLIInstallErrorKind {
    none,              // no failure, or nothing beyond the failure header
    appleEventsDenied, // the terminal could not be driven: the sheet offers the Automation settings
    generic,           // any other failure
};

} // namespace movlark
