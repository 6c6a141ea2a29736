#pragma once

#include "Scripting/Driving/ATSPIBus.hpp"
#include "Scripting/Driving/AXNode.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace movlark {

// An AT-SPI accessible object of another application, read over the accessibility bus afresh on
// every call. Roles are reported under the driver's names (roleName). Title: the accessible
// name, else its description, else the text of its Text interface. Frame: Component extents in
// screen coordinates (X11 root pixels). Press: the first action named click, press, activate or
// toggle, else the first action. Value: EditableText's text contents. Focus: Component focus.
// The accessibility API's result codes stand in the error texts: -25206 for an element without
// actions, -25200 for a refusal.
class ATSPINode : public AXNode {
public:
    // `bus` null: a node whose reads all fail (no accessibility bus, no such application).
    ATSPINode(std::shared_ptr<ATSPIBus> bus, ATSPIBus::ObjectRef ref);

    std::string role() override;
    std::string title() override;
    Rect frame() override;
    std::vector<std::shared_ptr<AXNode>> children() override;
    void performPress() override;
    void setValue(const std::string& text) override;
    void focus() override;
    // Two pipelined rounds for the whole level: role, the Accessible properties and the children
    // of every node; then text contents (untitled nodes) and states (text roles) where needed.
    std::vector<AXNodeReading> readLevel(std::span<const std::shared_ptr<AXNode>> level) override;

    const ATSPIBus::ObjectRef& ref() const { return ref_; }

    // The driver's name of an AT-SPI role (AtspiRole); `multiLine` tells a text area from a field.
    static std::string roleName(uint32_t atspiRole, bool multiLine);
    // Whether roleName depends on the MULTI_LINE state for this role.
    static bool isTextRole(uint32_t atspiRole);

private:
    std::shared_ptr<ATSPIBus> bus_;
    ATSPIBus::ObjectRef ref_;
};

} // namespace movlark
