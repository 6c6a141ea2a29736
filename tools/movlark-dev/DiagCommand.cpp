// `movlark-dev diag SUBCOMMAND …`: crash capture, the analytics log, the diagnostics archive and
// crash reports from a shell.
#include "DiagCommands.hpp"

#include <map>
#include <string>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// The subcommand receives the same args untouched, so its own name stays at position 0 and its
// operands start at 1: in `diag event NAME`, runDiagEvent reads NAME with positionalAt(1).
int runDiag(const Args& args) {
    static const std::map<std::string, int (*)(const Args&)> subcommands = {
        {"crash-child", runDiagCrashChild}, {"launch", runDiagLaunch}, {"event", runDiagEvent},
        {"sweep", runDiagSweep},           {"export", runDiagExport}, {"report", runDiagReport},
    };
    const std::string name = args.positionalAt(0, "diag subcommand");
    const auto found = subcommands.find(name);
    if (found == subcommands.end()) throw UsageError("unknown diag subcommand '" + name + "'");
    return found->second(args);
}

// Constructed during static initialisation, which makes `diag` known without a direct call to
// runDiag here. A new subcommand needs both an entry in the map above and its form in this usage
// text.
const Registration registration(
    {"diag",
     "diag crash-child --crash null-write|raise-segv|bus|fpe|ill|abort|stack-overflow [--site a|b] "
     "| diag launch [--crash-reporting on|off] [--analytics on|off] | diag event NAME [--repeat N] "
     "[--pad BYTES] | diag sweep | diag export --out FILE | diag report --answer send|cancel",
     {},
     runDiag});

} // namespace
} // namespace movlark::dev
