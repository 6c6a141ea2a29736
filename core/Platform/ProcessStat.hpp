#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace movlark {

// The text of /proc/<pid>/stat, or none when the process is gone or its file cannot be read. A
// process that ends between the opening of the file and the read makes the read fail (ESRCH):
// that is a process that has ended, like one whose file was never there, and nothing throws.
std::optional<std::string> readProcessStat(pid_t pid);

} // namespace movlark
