#pragma once

namespace movlark {

// The program `movlark-app`: hands its arguments to a running instance and exits 0, or becomes
// the instance and runs the launch sequence and the event loop until it quits (SIGTERM quits
// cleanly). Returns the exit status.
int runApplication(int argc, char** argv);

} // namespace movlark
