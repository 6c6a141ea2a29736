/*
 * Converts a listed element to JSON and back. Writing nests the frame as an origin pair and a size
 * pair; reading checks each level of that shape before using it and gives up at the first
 * mismatch, so a caller gets a complete element or none.
 */
#include "Driving/DiscoveredElement.hpp"

namespace movlark {

JSONValue DiscoveredElement::toJSON() const {
    JSONValue::Object members{
        {"role", role},
        {"text", text},
        {"rect", JSONValue::array({JSONValue::array({rect.x, rect.y}), JSONValue::array({rect.width, rect.height})})},
    };
    // Left out rather than written as null when there is none.
    if (selector) members.emplace("selector", *selector);
    return JSONValue(std::move(members));
}

std::optional<DiscoveredElement> DiscoveredElement::fromJSON(const JSONValue& json) {
    auto role = json["role"] ? json["role"]->stringValue() : std::nullopt;
    auto text = json["text"] ? json["text"]->stringValue() : std::nullopt;
    if (!role || !text) return std::nullopt;
    DiscoveredElement element{*role, *text, std::nullopt, {}};
    // A null selector counts as absent, but a selector of another type rejects the whole element.
    if (const JSONValue* selector = json.find("selector"); selector && !selector->isNull()) {
        if (!selector->stringValue()) return std::nullopt;
        element.selector = *selector->stringValue();
    }
    const JSONValue* rect = json.find("rect");
    const JSONValue::Array* pair = rect ? rect->arrayPointer() : nullptr;
    // The sizes are checked before indexing: [[10, 20], [30, 40]] becomes x 10, y 20, width 30,
    // height 40, and a third entry at either level is refused.
    if (!pair || pair->size() != 2) return std::nullopt;
    const JSONValue::Array* origin = (*pair)[0].arrayPointer();
    const JSONValue::Array* size = (*pair)[1].arrayPointer();
    if (!origin || !size || origin->size() != 2 || size->size() != 2) return std::nullopt;
    auto x = (*origin)[0].numberValue(), y = (*origin)[1].numberValue();
    auto w = (*size)[0].numberValue(), h = (*size)[1].numberValue();
    if (!x || !y || !w || !h) return std::nullopt;
    element.rect = {*x, *y, *w, *h};
    return element;
}

} // namespace movlark
