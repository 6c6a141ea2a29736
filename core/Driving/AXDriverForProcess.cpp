#include "Driving/AXDriver.hpp"

#include "Platform/PermissionProbe.hpp"
#include "Driving/ATSPIBus.hpp"
#include "Driving/ATSPINode.hpp"
#include "Driving/DemoDriverError.hpp"

namespace movlark {

namespace {

// The application's active window, else the application itself; without an application on the
// bus, a node whose reads all fail.
std::shared_ptr<AXNode> rootOfProcess(int32_t pid) {
    if (!PermissionProbe::current()->accessibilityTrusted())
        throw DemoDriverError::permissionDenied("Accessibility permission is required to drive apps");
    std::shared_ptr<ATSPIBus> bus = ATSPIBus::shared();
    std::optional<ATSPIBus::Application> application;
    if (bus) application = bus->application(pid);
    if (!application) return std::make_shared<ATSPINode>(nullptr, ATSPIBus::ObjectRef{});
    auto placement = std::make_shared<ATSPIWindowPlacement>(bus, pid, std::nullopt);
    for (ATSPIBus::Window& window : bus->windows(application->ref))
        if (window.active)
            return std::make_shared<ATSPINode>(bus, window.ref, placement->forWindow(window.ref));
    return std::make_shared<ATSPINode>(bus, application->ref, placement);
}

} // namespace

AXDriver::AXDriver(int32_t pid) : AXDriver(rootOfProcess(pid)) {}

} // namespace movlark
