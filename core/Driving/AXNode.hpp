#pragma once

#include "Types/Geometry.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace movlark {

class AXNode;

// What the accessibility walk needs of one node: its role, its own label and its children.
struct AXNodeReading {
    std::string role;
    std::string title;
    std::vector<std::shared_ptr<AXNode>> children;
};

// One element of another application's accessibility tree, as the accessibility driver sees it.
// Reads never fail: an attribute that cannot be read is the empty string, the zero rectangle or
// no children. The actions throw DemoDriverError. Every call blocks; a node is used from one
// thread at a time.
class AXNode {
public:
    virtual ~AXNode() = default;

    // The role under the driver's names ("AXButton", "AXStaticText", "AXCheckBox", …).
    virtual std::string role() = 0;
    // The element's own label, possibly empty.
    virtual std::string title() = 0;
    // Screen coordinates (X11 root pixels, top-left, y down); the zero rectangle when unknown.
    virtual Rect frame() = 0;
    // In the application's order.
    virtual std::vector<std::shared_ptr<AXNode>> children() = 0;

    // DemoDriverError::actionFailed when the element refuses.
    virtual void performPress() = 0;
    // DemoDriverError::valueSetUnsupported (zero frame) when the element has no settable value;
    // actionFailed when setting it fails otherwise.
    virtual void setValue(const std::string& text) = 0;
    // DemoDriverError::actionFailed when the element refuses.
    virtual void focus() = 0;

    // Reads role, title and children of every node of `level` (one breadth-first level of a
    // walk), in order. The walk calls it on the level's first node; the nodes of one tree are of
    // one kind. The default asks each node in turn; a node over an out-of-process tree overrides
    // it to send the whole level's requests before waiting for the answers. Readings belong to
    // the walk that asked for them (nothing is kept).
    virtual std::vector<AXNodeReading> readLevel(std::span<const std::shared_ptr<AXNode>> level);
};

} // namespace movlark
