#pragma once

#include "Driving/AXNode.hpp"
#include "Driving/DemoDriver.hpp"
#include "Driving/InputClock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace movlark {

// The demo driver for ordinary desktop applications: it walks one application's accessibility
// tree breadth-first from a fixed root, matches elements by role and label, presses them with
// their accessibility action, sets text values directly, polls until an element is present and
// lists the labelled, visible elements as targets. No pointer or keyboard events are involved.
//
// Every operation reads the live tree afresh (nothing is cached between operations) and runs to
// completion on the calling thread; only waitFor pauses, between polls, and gives up with
// CancellationError when the current task is cancelled. One caller at a time.
class AXDriver : public DemoDriver {
public:
    // At most this many nodes of one tree are examined by a walk.
    static constexpr int maxWalkNodes = 5000;
    // The pause between two searches of waitFor.
    static constexpr double pollInterval = 0.1;
    // Listed texts are cut to this many characters (the selector keeps the whole title).
    static constexpr std::size_t listedTextLength = 80;

    // "AXCheckBox" and "AXRadioButton": roles whose elements usually have no title of their own
    // and are labelled by a static text before them.
    static const std::set<std::string>& labelInheritingRoles();

    // The application of process `pid` over AT-SPI. The root is the application's active window,
    // else the application itself; a process without an accessible application gives a root whose
    // reads all fail, so searches find nothing. Throws DemoDriverError::permissionDenied ("Accessibility
    // permission is required to drive apps") when the accessibility bus is not reachable
    // (PermissionProbe::current()).
    explicit AXDriver(int32_t pid);
    // Over any tree, for example an in-memory one. `clock` paces waitFor (a fake clock makes its
    // polls instant).
    explicit AXDriver(std::shared_ptr<AXNode> root, std::shared_ptr<InputClock> clock = InputClock::steady());
    ~AXDriver() override;

    const std::shared_ptr<AXNode>& root() const { return root_; }

    ElementRect resolveTarget(const ElementQuery& query) override;
    ElementRect click(const ElementQuery& query) override;
    ElementRect fill(const ElementQuery& query, const std::string& text) override;
    ElementRect waitFor(const ElementQuery& query, double timeoutSeconds) override;
    Rect contentRegion() override;
    std::vector<DiscoveredElement> listElements(int limit) override;

    // Whether a node with `role` and `effectiveTitle` matches `query` (a css query never does).
    static bool matches(const ElementQuery& query, const std::string& role,
                        const std::string& effectiveTitle);

private:
    // Offers the nodes breadth-first with their effective titles until the visitor returns false
    // or maxWalkNodes have been offered.
    using Visitor = std::function<bool(const std::shared_ptr<AXNode>& node, const std::string& role,
                                       const std::string& effectiveTitle)>;
    void walk(const Visitor& visitor);
    std::shared_ptr<AXNode> firstMatch(const ElementQuery& query);
    std::shared_ptr<AXNode> matchOrThrow(const ElementQuery& query);

    std::shared_ptr<AXNode> root_;
    std::shared_ptr<InputClock> clock_;
};

} // namespace movlark
