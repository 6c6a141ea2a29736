#pragma once

#include <string>
#include <string_view>

namespace movlark {

// The system reads a path, a program or window name, a shell word or a link only up to its first
// NUL byte, so a text from outside that holds one names something other than what its sender
// wrote ("good.gif\0.txt" would open good.gif, "x.gif\0.png" write x.gif). Such texts are refused
// where they enter: a tool call's arguments, a script's words, a message handed to the running
// application. JSON strings ("\u0000") and script files can carry the byte; a command line
// cannot.
bool holdsNul(std::string_view text);

// "<name> must not contain a NUL character": the refusal, for the callers' own error styles.
std::string nulRefusal(std::string_view name);

} // namespace movlark
