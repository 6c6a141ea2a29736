// Placeholder: the log, archive and report side of `movlark-dev diag` is being built.
#include "DiagCommands.hpp"

#include <stdexcept>

namespace movlark::dev {

int runDiagEvent(const Args&) { throw std::runtime_error("diag event is not built yet"); }
int runDiagSweep(const Args&) { throw std::runtime_error("diag sweep is not built yet"); }
int runDiagExport(const Args&) { throw std::runtime_error("diag export is not built yet"); }

} // namespace movlark::dev
