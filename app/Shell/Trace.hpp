#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace movlark::Trace {

// How tests and scripts outside the process see what a person would see: with
// MOVLARK_TRACE_FILE=PATH set, every record is appended to PATH as one JSON line
// {"event": …, "t": <CLOCK_MONOTONIC seconds>, …fields}. The file is created 0600; each line is
// one write() in append mode, so lines of several threads or processes never interleave. With
// the variable unset nothing is formatted or written. Failures to write are ignored: the trace
// must never change what the program does. Any thread.
//
// Events: "launch" (intent: the settled one, "automation", "openDocument", "login" or "normal";
// pid), "announce" (text, priority), "post" (name), "instance" (args), "reopen" (shown: whether a
// restart without arguments showed the home window), "window" (objectName, title, rect,
// controls), "hotkey" (a press of the global shortcut).

bool enabled();
// `fields` must be a JSON object (or null for none); "event" and "t" are set here.
void record(std::string_view event, nlohmann::json fields = nullptr);

} // namespace movlark::Trace
