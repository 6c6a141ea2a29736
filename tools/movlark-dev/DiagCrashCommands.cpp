// Placeholder: the crash side of `movlark-dev diag` is being built.
#include "DiagCommands.hpp"

#include <stdexcept>

namespace movlark::dev {

int runDiagCrashChild(const Args&) { throw std::runtime_error("diag crash-child is not built yet"); }
int runDiagLaunch(const Args&) { throw std::runtime_error("diag launch is not built yet"); }
int runDiagReport(const Args&) { throw std::runtime_error("diag report is not built yet"); }

} // namespace movlark::dev
