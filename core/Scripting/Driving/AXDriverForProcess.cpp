/*
 * Builds a driver from a process id. The accessibility permission is checked first and its absence
 * throws; with it, the driver's root is a node whose reads come back empty and whose actions
 * throw.
 */
#include "Scripting/Driving/AXDriver.hpp"

#include "Platform/PermissionProbe.hpp"
#include "Scripting/Driving/DemoDriverError.hpp"

namespace movlark {

namespace {

// Stands in until the AT-SPI tree is wired up: every read fails.
class UnreachableNode : public AXNode {
public:
    std::string role() override { return {}; }
    std::string title() override { return {}; }
    Rect frame() override { return {}; }
    std::vector<std::shared_ptr<AXNode>> children() override { return {}; }
    void performPress() override { throw DemoDriverError::actionFailed("AXPress failed (-25200)"); }
    void setValue(const std::string&) override { throw DemoDriverError::valueSetUnsupported({}); }
    void focus() override { throw DemoDriverError::actionFailed("AXFocus failed (-25200)"); }
};

std::shared_ptr<AXNode> rootOfProcess(int32_t) {
    if (!PermissionProbe::current()->accessibilityTrusted())
        throw DemoDriverError::permissionDenied("Accessibility permission is required to drive apps");
    return std::make_shared<UnreachableNode>();
}

} // namespace

// The root is made before the delegated constructor runs, so a refused permission leaves no driver
// behind.
AXDriver::AXDriver(int32_t pid) : AXDriver(rootOfProcess(pid)) {}

} // namespace movlark
