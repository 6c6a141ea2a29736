/*
 * Serves a fixed tree of nodes built by the constructor and keeps the last text set.
 */
#include "AXNodeStub.hpp"

#include "Driving/DemoDriverError.hpp"

namespace movlark {

AXNodeStub::AXNodeStub(std::string role, std::string title, Rect frame,
                       std::vector<std::shared_ptr<AXNodeStub>> kids, bool rejectsValueSet)
    : role_(std::move(role)), title_(std::move(title)), frame_(frame), kids_(std::move(kids)),
      rejectsValueSet_(rejectsValueSet) {}

std::vector<std::shared_ptr<AXNode>> AXNodeStub::children() {
    // Copies the pointers, not the nodes, so what is done to a child shows through kids().
    return {kids_.begin(), kids_.end()};
}

void AXNodeStub::setValue(const std::string& text) {
    if (rejectsValueSet_) throw DemoDriverError::valueSetUnsupported({});
    setValueText = text;
}

} // namespace movlark
