#pragma once

#include <filesystem>
#include <string>

namespace movlark {

// The fatal-signal side of crash diagnostics: while armed, a crash of this process (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT) leaves one diagnostic payload, "crash-<UUID>.json", in the
// pending folder, which DiagnosticSource delivers at the next subscription. The process still
// dies by its signal (the handler re-raises it with the default action).
//
// Everything the handler needs is prepared when arming: the alternate signal stack (so a stack
// overflow can still be reported), the payload's file, opened and locked with flock as the
// hidden "crash-<UUID>.partial" (a .partial that nobody locks is left from a process that died
// while writing, and DiagnosticSource removes it), the paths, the texts, and the unwinder
// (backtrace() loads libgcc on first use, which a signal handler must not do). The handler then
// only calls async-signal-safe functions: it reads the faulting PC from the signal context,
// walks the stack, reads /proc/self/maps into a static buffer to name each frame's binary, writes
// the payload by hand, renames it to .json and re-raises.
//
// The payload is the JSON form CrashBucketer reads: one element of "crashDiagnostics" with
// "diagnosticMetaData" ("signal" in the traditional numbering where SIGBUS is 10, "exceptionType"
// 1 for SEGV and BUS, 2 for ILL, 3 for FPE, 10 for ABRT) and one attributed call stack whose root
// is the outermost caller and whose "subFrames" lead to the crash site. Each frame carries
// "address", and, when the address lies in a mapped file, "binaryName" (its base name) and
// "offsetIntoBinaryTextSegment" (address minus the file's load address, the form addr2line takes).
//
// Process-wide; arm() and disarm() are called from one thread (the main thread), which is also
// the thread whose stack overflows can be reported (alternate stacks are per thread). Crashes on
// other threads are captured too, as long as their own stack has room for the handler.
namespace CrashCapture {

// What the payload says about the program that crashed.
struct Identity {
    std::string appVersion;
    std::string buildNumber;
    std::string osVersion;
};

// Installs the handlers and prepares a fresh .partial in `pendingFolder` (created 0700, and so
// is each missing parent). Arming again while armed only updates nothing and returns. Throws
// std::system_error when the folder or the file cannot be made; nothing is installed then.
void arm(const std::filesystem::path& pendingFolder, const Identity& identity);
// Restores the previous handlers and alternate stack and removes the .partial. Also runs at a
// normal exit of the process. Does nothing when not armed.
void disarm();
bool isArmed();
// The .partial of the armed process (empty when not armed).
std::filesystem::path partialPath();

// Linux signal number to the number the payload carries (SIGBUS 7 → 10; the others agree).
int payloadSignalNumber(int linuxSignal);
// Linux signal number to the payload's "exceptionType": SEGV/BUS 1, ILL 2, FPE 3, ABRT 10, else 0.
int exceptionType(int linuxSignal);

} // namespace CrashCapture
} // namespace movlark
