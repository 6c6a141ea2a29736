#pragma once

#include <string>

namespace movlark::AppInfo {

// The version of this build (the project version); "unknown" should it ever be empty.
std::string shortVersion();

// The build number given to the build (CMake MOVLARK_BUILD_NUMBER), else the commit count of
// the source tree when it was configured; digits, never empty.
std::string buildNumber();

// shortVersion() + " (" + buildNumber() + ")", e.g. "0.1.0 (318)".
std::string versionText();

// The operating system as people name it: PRETTY_NAME of os-release (/etc/os-release, else
// /usr/lib/os-release) and the kernel release of uname, e.g.
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)"; "Linux <release>" without os-release.
std::string osVersion();

} // namespace movlark::AppInfo
