#pragma once

#include "Foundation/JSONValue.hpp"
#include "Types/Geometry.hpp"

#include <optional>
#include <string>

namespace movlark {

// One element of a driver's element listing.
struct DiscoveredElement {
    std::string role;                    // as the driver reports it (a tag name, an accessibility role)
    std::string text;                    // its visible label as the driver reports it
    std::optional<std::string> selector; // a target string that reaches it again
    Rect rect;                           // its frame in screen coordinates

    // {"role", "text", "selector" (absent when none), "rect": [[x, y], [w, h]]}.
    JSONValue toJSON() const;
    // The inverse; absent when a member is missing or of the wrong type.
    static std::optional<DiscoveredElement> fromJSON(const JSONValue& json);

    friend bool operator==(const DiscoveredElement&, const DiscoveredElement&) = default;
};

} // namespace movlark
