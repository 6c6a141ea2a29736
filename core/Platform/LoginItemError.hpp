#pragma once

#include <stdexcept>
#include <string>

namespace movlark {

// A login item could not be registered or unregistered. what() is the description that the
// failure's log line carries ("no program at …", "could not write …: Permission denied").
class LoginItemError : public std::runtime_error {
public:
    explicit LoginItemError(const std::string& description) : std::runtime_error(description) {}
};

} // namespace movlark
