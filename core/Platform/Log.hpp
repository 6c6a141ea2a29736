#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace movlark::log {

enum class Level { debug, info, warning, error };

// The system log: every line goes to standard error and syslog (and to the capture hook when
// one is set). Lines carry their own prefix ("MovlarkCore: …", "Movlark: …") exactly as the
// caller wrote it. Nothing here ever writes to standard output. Thread-safe.
void write(Level level, std::string_view line);
inline void debug(std::string_view line) { write(Level::debug, line); }
inline void info(std::string_view line) { write(Level::info, line); }
inline void warning(std::string_view line) { write(Level::warning, line); }
inline void error(std::string_view line) { write(Level::error, line); }

// Tests pin log texts through this hook. Returns the hook it replaced. While a hook is set
// lines still go to syslog but not to standard error (test output stays readable).
using CaptureHook = std::function<void(Level, const std::string&)>;
CaptureHook setCaptureHook(CaptureHook hook);

// Switch the standard-error copy off or on (the MCP host keeps its stderr for its own lines).
void setStandardErrorEnabled(bool enabled);

} // namespace movlark::log
