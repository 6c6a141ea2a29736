#pragma once

#include "Concurrency/MainExecutor.hpp"

namespace movlark::DiagnosticsLaunch {

// The diagnostics part of the application's launch, in order: the log-folder sweep (one day,
// 5 MiB, "crash.log" spared from the age rule), the diagnostic source on `executor`, the crash
// reporter's start (with consent: crash capture armed, pending crashes delivered on the
// executor, "app_launch" recorded), the analytics logger's start, and "app_session" posted on the
// executor. Main thread; once per process.
void run(MainExecutor& executor);

} // namespace movlark::DiagnosticsLaunch
