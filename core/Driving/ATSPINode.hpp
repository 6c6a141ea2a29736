#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Driving/ATSPIBus.hpp"
#include "Driving/AXNode.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// Where the elements of one application's top-level window are on the screen. Some toolkits
// (GTK 4) answer extents relative to their window even when screen coordinates are asked for;
// for those the window's position, as the window manager has it, is added. Made for an
// application (forWindow then gives one per window) or for one of its windows. Thread-safe.
class ATSPIWindowPlacement {
public:
    ATSPIWindowPlacement(std::shared_ptr<ATSPIBus> bus, int32_t processID,
                         std::optional<ATSPIBus::ObjectRef> window);

    // The placement of `window`, one of this application's top-level children.
    std::shared_ptr<ATSPIWindowPlacement> forWindow(ATSPIBus::ObjectRef window) const;
    bool isApplication() const { return !window_; }

    // What to add to the extents the application reports for this window's elements: nothing for
    // the application itself, or when the window cannot be found on the screen. Asked again after
    // a moment, so that a window that moved is followed.
    Point offset();

    // The bottom of the title bar that `window` (a window drawing its own decoration) draws, in
    // rows from the top of its captured picture, measured in its accessibility tree; none when
    // its application is not on the accessibility bus or shows no title bar.
    static std::optional<double> clientSideTitleBarBottom(const CaptureWindow& window);

private:
    std::shared_ptr<ATSPIBus> bus_;
    int32_t processID_;
    std::optional<ATSPIBus::ObjectRef> window_;
    std::mutex mutex_;
    std::optional<Point> offset_;
    std::chrono::steady_clock::time_point measured_;
};

// An AT-SPI accessible object of another application, read over the accessibility bus afresh on
// every call. Roles are reported under the driver's names (roleName). Title: the accessible
// name, else its description, else the text of its Text interface. Frame: Component extents in
// screen coordinates (X11 root pixels), through the node's window placement when it has one. Press: the first
// action named click, press, activate or toggle, else the first action. Value: EditableText's text contents.
// Focus: Component focus. The accessibility API's result codes stand in the error texts: -25206 for an
// element without actions, -25200 for a refusal.
class ATSPINode : public AXNode {
public:
    // `bus` null: a node whose reads all fail (no accessibility bus, no such application).
    // `placement`: that of the node's window (or application, whose children are windows); none:
    // extents are taken as the application reports them.
    ATSPINode(std::shared_ptr<ATSPIBus> bus, ATSPIBus::ObjectRef ref,
              std::shared_ptr<ATSPIWindowPlacement> placement = nullptr);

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
    // Whether `atspiName` is the accessibility bus's own name of a role ("entry", "push button",
    // "heading", as AT-SPI tools show them) that the driver reports as `role`.
    static bool atspiNameOf(std::string_view atspiName, const std::string& role);

private:
    // The placement of a child of this node.
    std::shared_ptr<ATSPIWindowPlacement> childPlacement(const ATSPIBus::ObjectRef& child) const;

    std::shared_ptr<ATSPIBus> bus_;
    ATSPIBus::ObjectRef ref_;
    std::shared_ptr<ATSPIWindowPlacement> placement_;
};

} // namespace movlark
