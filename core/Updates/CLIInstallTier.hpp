#pragma once

namespace movlark {

// How the command-line tool is put on the machine.
enum class CLIInstallTier {
    userLocal, // copy of the bundled tool into ~/.local/bin
    usrLocal,  // the vendor's install script, run in a terminal (system-wide)
};

} // namespace movlark
