#pragma once

#include "Platform/LoginItemStatus.hpp"

namespace movlark {

// One program that the session may start at login (the login helper, or the application itself).
// Calls are synchronous and cheap (a few small file operations); the launch and the settings
// toggle call them on the main thread. Implementations keep no state of their own between calls:
// the status is read afresh every time.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Makes the item start at every login. Throws LoginItemError; on failure the item stays as
    // it was.
    virtual void registerItem() = 0;
    // Stops the item from starting at login; an item that is not registered is left as it is.
    // Throws LoginItemError.
    virtual void unregisterItem() = 0;
};

} // namespace movlark
