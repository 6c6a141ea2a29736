#pragma once

#include <string_view>

namespace movlark {

// Where a login item stands with the session's autostart. Only `enabled` means it runs at the next
// login; every other status reads as "off".
enum class LoginItemStatus {
    notRegistered,    // no autostart entry, or one the user hid
    enabled,          // an autostart entry that the session will run
    requiresApproval, // registered but waiting for the user's consent (never seen with XDG autostart)
    notFound,         // not registered, and the program it would start is missing
};

// "notRegistered", "enabled", "requiresApproval", "notFound".
std::string_view rawValue(LoginItemStatus status);

} // namespace movlark
