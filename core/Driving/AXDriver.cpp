#include "Driving/AXDriver.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ApplicationCatalog.hpp"
#include "Driving/ATSPINode.hpp"
#include "Driving/DemoDriverError.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace movlark {

namespace {

constexpr const char* kCSSUnsupported = "css: selectors require Chrome (Phase 2)";

std::string trimmed(const std::string& text) {
    return std::string(UTF8Text::trimmedWhitespace(text));
}

// The label matching compares by: the platform's case-insensitive containment, which an empty
// title never passes for a non-empty value.
bool titleContains(const std::string& effectiveTitle, const std::string& value) {
    return ApplicationCatalog::caseFoldedContains(effectiveTitle, value);
}

} // namespace

const std::set<std::string>& AXDriver::labelInheritingRoles() {
    static const std::set<std::string> roles = {"AXCheckBox", "AXRadioButton"};
    return roles;
}

AXDriver::AXDriver(std::shared_ptr<AXNode> root, std::shared_ptr<InputClock> clock)
    : root_(std::move(root)), clock_(clock ? std::move(clock) : InputClock::steady()) {}

AXDriver::~AXDriver() = default;

bool AXDriver::matches(const ElementQuery& query, const std::string& role,
                       const std::string& effectiveTitle) {
    switch (query.kind) {
    case ElementTargetKind::text:
        return titleContains(effectiveTitle, query.value);
    case ElementTargetKind::role:
        // The driver's role names compare exactly; the accessibility bus's own names of roles
        // ("entry", "push button") stand for the driver's names they are reported under.
        return query.axRole && (*query.axRole == role || ATSPINode::atspiNameOf(*query.axRole, role)) &&
               (query.value.empty() || titleContains(effectiveTitle, query.value));
    case ElementTargetKind::css:
        return false;
    }
    return false;
}

void AXDriver::walk(const Visitor& visitor) {
    // Breadth-first, one level at a time: a level's roles, titles and children are read together
    // (over AT-SPI one pipelined batch instead of a round trip per attribute) before any of its
    // nodes is offered. A node's effective title depends on the siblings before it, so it is
    // settled once its whole sibling list has been read.
    std::vector<std::shared_ptr<AXNode>> level{root_};
    std::vector<std::size_t> parentOf{0}; // sibling lists: equal values are one parent's children
    int offered = 0;
    while (!level.empty()) {
        const auto room = static_cast<std::size_t>(maxWalkNodes - offered);
        if (level.size() > room) {
            level.resize(room);
            parentOf.resize(room);
        }
        std::vector<AXNodeReading> readings = level.front()->readLevel(level);
        readings.resize(level.size());

        std::vector<std::shared_ptr<AXNode>> next;
        std::vector<std::size_t> nextParentOf;
        std::string label; // the current label of the sibling list being read
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (i == 0 || parentOf[i] != parentOf[i - 1]) label.clear();
            AXNodeReading& reading = readings[i];
            std::string title = trimmed(reading.title);
            std::string effective = title;
            if (effective.empty() && labelInheritingRoles().contains(reading.role)) effective = label;
            if (reading.role == "AXStaticText" && !title.empty()) label = title;

            if (!visitor(level[i], reading.role, effective)) return;
            if (++offered >= maxWalkNodes) return;
            for (std::shared_ptr<AXNode>& child : reading.children) {
                if (!child) continue;
                next.push_back(std::move(child));
                nextParentOf.push_back(i);
            }
        }
        level = std::move(next);
        parentOf = std::move(nextParentOf);
    }
}

std::shared_ptr<AXNode> AXDriver::firstMatch(const ElementQuery& query) {
    std::shared_ptr<AXNode> found;
    walk(
        [&](const std::shared_ptr<AXNode>& node, const std::string& role, const std::string& effectiveTitle) {
            if (!matches(query, role, effectiveTitle)) return true;
            found = node;
            return false;
        });
    return found;
}

std::shared_ptr<AXNode> AXDriver::matchOrThrow(const ElementQuery& query) {
    if (query.kind == ElementTargetKind::css) throw DemoDriverError::unsupported(kCSSUnsupported);
    if (auto node = firstMatch(query)) return node;
    throw DemoDriverError::notFound(query.value);
}

ElementRect AXDriver::resolveTarget(const ElementQuery& query) {
    return {matchOrThrow(query)->frame()};
}

ElementRect AXDriver::click(const ElementQuery& query) {
    std::shared_ptr<AXNode> node = matchOrThrow(query);
    node->performPress();
    return {node->frame()};
}

ElementRect AXDriver::fill(const ElementQuery& query, const std::string& text) {
    std::shared_ptr<AXNode> node = matchOrThrow(query);
    try {
        node->setValue(text);
    } catch (const DemoDriverError& error) {
        if (error.kind() != DemoDriverError::Kind::valueSetUnsupported) throw;
        // The caller clicks and types instead: leave the element focused and say where it is.
        try {
            node->focus();
        } catch (const DemoDriverError&) {
        }
        throw DemoDriverError::valueSetUnsupported(node->frame());
    }
    return {node->frame()};
}

ElementRect AXDriver::waitFor(const ElementQuery& query, double timeoutSeconds) {
    using Clock = InputClock::TimePoint::clock;
    // A monotonic deadline: a change of the wall clock neither cuts the wait short nor stretches it.
    const double bounded = std::isnan(timeoutSeconds) ? 0 : std::min(timeoutSeconds, 1e7);
    const InputClock::TimePoint deadline =
        clock_->now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
    const auto pause =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pollInterval));
    for (;;) {
        if (clock_->now() >= deadline) throw DemoDriverError::notFound(query.value);
        if (std::shared_ptr<AXNode> node = firstMatch(query)) return {node->frame()};
        // The pause gives up when the task is cancelled, in slices short enough to notice soon.
        const InputClock::TimePoint until = clock_->now() + pause;
        for (InputClock::TimePoint now = clock_->now(); now < until; now = clock_->now()) {
            CurrentTask::checkCancelled();
            clock_->sleepUntil(std::min(until, now + std::chrono::milliseconds(20)));
        }
        CurrentTask::checkCancelled();
    }
}

Rect AXDriver::contentRegion() {
    std::shared_ptr<AXNode> webArea;
    walk([&](const std::shared_ptr<AXNode>& node, const std::string& role, const std::string&) {
        if (role != "AXWebArea") return true;
        webArea = node;
        return false;
    });
    return (webArea ? webArea : root_)->frame();
}

std::vector<DiscoveredElement> AXDriver::listElements(int limit) {
    std::vector<DiscoveredElement> elements;
    if (limit <= 0) return elements;
    walk(
        [&](const std::shared_ptr<AXNode>& node, const std::string& role, const std::string& effectiveTitle) {
            if (effectiveTitle.empty()) return true;
            const Rect frame = node->frame();
            if (!(frame.width > 0 && frame.height > 0)) return true;
            elements.push_back({role, scripttext::graphemePrefix(effectiveTitle, listedTextLength),
                                "role:" + role + "/" + effectiveTitle, frame});
            return elements.size() < static_cast<std::size_t>(limit);
        });
    return elements;
}

} // namespace movlark
