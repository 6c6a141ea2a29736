#pragma once

#include <string>

namespace movlark {

// An installed command-line tool and the latest release: exists only with all three fields.
struct CLIUpdateStatus {
    std::string installedPath; // the path the status was asked for, unchanged
    std::string localVersion;  // "major.minor.patch" as the tool reports it
    std::string remoteVersion; // the releases service's "version", verbatim

    bool operator==(const CLIUpdateStatus&) const = default;
};

} // namespace movlark
