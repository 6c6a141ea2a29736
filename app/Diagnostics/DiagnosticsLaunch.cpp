/*
 * Brings up the diagnostics services one after another on the calling thread.
 */
#include "Diagnostics/DiagnosticsLaunch.hpp"

#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/CrashReporter.hpp"
#include "Diagnostics/DiagnosticSource.hpp"
#include "Diagnostics/LogMaintenance.hpp"

namespace movlark::DiagnosticsLaunch {

void run(MainExecutor& executor) {
    LogMaintenance::sweepAtLaunch();
    DiagnosticSource::configureShared(executor);
    CrashReporter::shared().start();
    AnalyticsLogger::shared().start();
    // Posted last, so the session event is queued after both reporters have been started above.
    executor.post([] { AnalyticsLogger::shared().logAppSession(); });
}

} // namespace movlark::DiagnosticsLaunch
