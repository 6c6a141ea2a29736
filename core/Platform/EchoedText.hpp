#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace movlark {

// Error messages quote what the caller gave ("Invalid direction 'x'"), and a caller may give
// megabytes: a reply that repeats them is slow to write, and some clients drop a session over
// one overlong message. A text up to kEchoLimitBytes is quoted whole; a longer one by its first
// kEchoPrefixBytes (cut between UTF-8 characters) + "… (N bytes)".
inline constexpr std::size_t kEchoLimitBytes = 200;
inline constexpr std::size_t kEchoPrefixBytes = 64;
std::string echoed(std::string_view text);

// A whole message that may still carry echoes from deeper code: whole up to `limit` bytes,
// otherwise its first `limit` bytes (cut between UTF-8 characters) + "… (N bytes in all)".
std::string clippedMessage(std::string_view message, std::size_t limit);

} // namespace movlark
