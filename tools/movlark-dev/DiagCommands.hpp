#pragma once

#include "Command.hpp"

namespace movlark::dev {

// The `movlark-dev diag` subcommands; `args.positional()[0]` is the subcommand's own name.
// Crash side (DiagCrashCommands.cpp).
int runDiagCrashChild(const Args& args); // crash-child --crash KIND [--site a|b]
int runDiagLaunch(const Args& args);     // launch [--crash-reporting on|off] [--analytics on|off]
int runDiagReport(const Args& args);     // report --answer send|cancel
// Log and archive side (DiagLogCommands.cpp).
int runDiagEvent(const Args& args);  // event NAME [--repeat N] [--pad BYTES]
int runDiagSweep(const Args& args);  // sweep
int runDiagExport(const Args& args); // export --out FILE

} // namespace movlark::dev
