/*
 * Maps each login item status to its fixed text.
 */
#include "Platform/LoginItemStatus.hpp"

namespace movlark {

std::string_view rawValue(LoginItemStatus status) {
    switch (status) {
    case LoginItemStatus::notRegistered:
        return "notRegistered";
    case LoginItemStatus::enabled:
        return "enabled";
    case LoginItemStatus::requiresApproval:
        return "requiresApproval";
    case LoginItemStatus::notFound:
        return "notFound";
    }
    // Reached only by a value outside the enumerators, which then reads as not registered.
    return "notRegistered";
}

} // namespace movlark
