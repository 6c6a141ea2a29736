#include "Command.hpp"

#include "Platform/X11HotkeyBackend.hpp"

#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Holds a global shortcut as another program would, so that the application finds it taken:
// registers the combination on its own X connection, prints "held" and keeps it until killed
// (or Ctrl-C). Exits 1 when the combination is already taken.
int runHotkeyHold(const Args& args) {
    const long long keyCode = args.integer("key");
    const long long modifiers = args.integer("modifiers");
    if (keyCode < 0 || keyCode > 0xffff) throw UsageError("--key must be a virtual key code (0 to 65535)");
    if (modifiers < 0 || modifiers > 0xffffffffLL) throw UsageError("--modifiers must be a modifier mask");
    X11HotkeyBackend backend;
    const auto handle =
        backend.registerHotkey(uint32_t(keyCode), uint32_t(modifiers), HotkeyBackend::Purpose::live);
    if (!handle) {
        std::cerr << "movlark-dev hotkey-hold: the combination is taken\n";
        return 1;
    }
    std::cout << "held" << std::endl;
    while (waitUnlessCancelled(3600)) {
    }
    return 0;
}

const Registration
    registration({"hotkey-hold",
                  "hotkey-hold --key CODE --modifiers MASK   (holds the global shortcut until killed; "
                  "prints held)",
                  {},
                  runHotkeyHold});

} // namespace
} // namespace movlark::dev
