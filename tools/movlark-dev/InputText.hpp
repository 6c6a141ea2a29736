#pragma once

#include <cstdint>
#include <string>

namespace movlark::dev {

// The whole text of the file a command names, or of standard input for "-", within `maxBytes`.
// A file goes through the bounded reader: a pipe, a device or a folder is refused at once. From
// standard input at most `maxBytes` are taken before the command gives up, so an endless stream
// cannot fill memory. Throws std::runtime_error naming the file and the cause.
std::string readInputText(const std::string& path, std::uintmax_t maxBytes);

} // namespace movlark::dev
