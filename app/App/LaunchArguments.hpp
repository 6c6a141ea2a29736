#pragma once

#include <string>
#include <vector>

namespace movlark::LaunchArguments {

// The process's own command-line arguments after the program name, read afresh from
// /proc/self/cmdline (what the program was started with, whatever was passed around since);
// empty when it cannot be read.
std::vector<std::string> processArguments();

} // namespace movlark::LaunchArguments
