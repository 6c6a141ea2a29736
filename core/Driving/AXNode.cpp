/*
 * Gathers a level's readings through three blocking virtual calls per node.
 */
#include "Driving/AXNode.hpp"

namespace movlark {

std::vector<AXNodeReading> AXNode::readLevel(std::span<const std::shared_ptr<AXNode>> level) {
    std::vector<AXNodeReading> readings;
    readings.reserve(level.size());
    // Entries must be non-null; the walk pairs readings with nodes by index.
    for (const std::shared_ptr<AXNode>& node : level)
        readings.push_back({node->role(), node->title(), node->children()});
    return readings;
}

} // namespace movlark
