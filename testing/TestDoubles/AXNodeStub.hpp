#pragma once

#include "Driving/AXNode.hpp"

#include <optional>

namespace movlark {

// An accessibility node held in memory, so the accessibility driver's walking, matching,
// pressing and filling run without another application. It records what the driver did to it.
class AXNodeStub : public AXNode {
public:
    AXNodeStub(std::string role, std::string title, Rect frame,
               std::vector<std::shared_ptr<AXNodeStub>> kids = {}, bool rejectsValueSet = false);

    std::string role() override { return role_; }
    std::string title() override { return title_; }
    Rect frame() override { return frame_; }
    std::vector<std::shared_ptr<AXNode>> children() override;
    // Sets `pressed`; never fails.
    void performPress() override { pressed = true; }
    // valueSetUnsupported with the zero rectangle when the node rejects value setting (nothing
    // changes); otherwise records the text.
    void setValue(const std::string& text) override;
    // Sets `focused`; never fails.
    void focus() override { focused = true; }

    const std::vector<std::shared_ptr<AXNodeStub>>& kids() const { return kids_; }

    bool pressed = false;
    bool focused = false;
    std::optional<std::string> setValueText;

private:
    std::string role_;
    std::string title_;
    Rect frame_;
    std::vector<std::shared_ptr<AXNodeStub>> kids_;
    bool rejectsValueSet_;
};

} // namespace movlark
