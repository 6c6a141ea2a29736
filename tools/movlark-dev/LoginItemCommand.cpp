#include "Command.hpp"

#include "Platform/LaunchAtLogin.hpp"

#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// The launch-at-login item (the login helper's autostart entry): shows its status, or registers
// or unregisters it and then shows the status. A failed on/off logs the application's failure
// line and exits 1.
int runLoginItem(const Args& args) {
    if (args.positional().size() != 1) throw UsageError("takes one of status, on, off");
    const std::string action = args.positional()[0];
    if (action != "status" && action != "on" && action != "off")
        throw UsageError("unknown action '" + action + "'");
    // By default the helper this build made (the application finds it beside itself).
    auto item =
        LaunchAtLogin::helperItem(args.optionOr("helper", MOVLARK_BUILD_BIN_DIR "/movlark-login-helper"));
    bool succeeded = true;
    if (action != "status") succeeded = LaunchAtLogin::setLaunchAtLogin(item, action == "on");
    std::cout << rawValue(item.status()) << "\n";
    return succeeded ? 0 : 1;
}

const Registration registration({"login-item",
                                 "login-item status|on|off [--helper PATH]   (prints enabled, notRegistered, "
                                 "notFound or requiresApproval)",
                                 {},
                                 runLoginItem});

} // namespace
} // namespace movlark::dev
