#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace movlark {

enum class ElementTargetKind { text, role, css };

// "text", "role", "css"; and back (exactly those words, no colon).
std::string_view rawValue(ElementTargetKind kind);
std::optional<ElementTargetKind> elementTargetKind(std::string_view raw);

// A parsed element target: "text:Save", "role:AXButton/OK", "css:#submit" or bare text. Which
// kinds a driver can match is the driver's business; parsing accepts all three.
struct ElementQuery {
    ElementTargetKind kind = ElementTargetKind::text;
    // text: the text to look for; role: the title filter (possibly empty); css: the selector.
    std::string value;
    // role: the accessibility role name; absent for the other kinds.
    std::optional<std::string> axRole;

    // Throws DemoDriverError::invalidTarget.
    static ElementQuery parse(std::string_view target);

    friend bool operator==(const ElementQuery&, const ElementQuery&) = default;
};

} // namespace movlark
