/*
 * Gives each driver error its finished message. The constructor joins a prefix chosen by kind to
 * the detail, while the value-setting factory overwrites that text with a fixed sentence and
 * attaches the frame.
 */
#include "Driving/DemoDriverError.hpp"

namespace movlark {

namespace {

const char* prefix(DemoDriverError::Kind kind) {
    switch (kind) {
    case DemoDriverError::Kind::invalidTarget: return "Invalid target: ";
    case DemoDriverError::Kind::notFound: return "Element not found: ";
    case DemoDriverError::Kind::unsupported: return "Unsupported: ";
    case DemoDriverError::Kind::actionFailed: return "Action failed: ";
    case DemoDriverError::Kind::permissionDenied: return "Permission denied: ";
    case DemoDriverError::Kind::valueSetUnsupported: break;
    }
    return "";
}

} // namespace

// Built from the member detail_, since the parameter has been moved from; this relies on detail_
// being declared before description_. notFound("OK") yields "Element not found: OK".
DemoDriverError::DemoDriverError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_(prefix(kind) + detail_) {}

DemoDriverError DemoDriverError::valueSetUnsupported(Rect frame) {
    DemoDriverError error(Kind::valueSetUnsupported, {});
    error.frame_ = frame;
    error.description_ = "Element does not support direct value-setting";
    return error;
}

} // namespace movlark
