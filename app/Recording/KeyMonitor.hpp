#pragma once

namespace movlark {

// An installed application-wide key-down monitor. Destroying it removes the monitor; it never
// calls its handler afterwards.
class KeyMonitor {
public:
    virtual ~KeyMonitor() = default;
};

} // namespace movlark
