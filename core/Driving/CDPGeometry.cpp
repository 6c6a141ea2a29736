/*
 * Turns an element box reported by a page into a click point and a rectangle, failing before any
 * mapping if a member is unusable.
 */
#include "Driving/CDPGeometry.hpp"

#include "Driving/DemoDriverError.hpp"

namespace movlark::CDPGeometry {

Rect mapped(const Rect& pageBox, const std::optional<CDPCalibration>& calibration) {
    return calibration ? calibration->screenRect(pageBox) : pageBox;
}

Resolved resolve(const JSONValue::Object& box, const std::optional<CDPCalibration>& calibration) {
    auto number = [&](const char* key) {
        auto member = box.find(key);
        std::optional<double> value = member == box.end() ? std::nullopt : member->second.numberValue();
        if (!value) throw DemoDriverError::notFound("element not found or not visible");
        return *value;
    };
    const Rect page{number("x"), number("y"), number("w"), number("h")};
    // The centre stays in CSS pixels even with a calibration: x 10 and w 100 give 60.
    return {{page.x + 0.5 * page.width, page.y + 0.5 * page.height}, mapped(page, calibration)};
}

} // namespace movlark::CDPGeometry
