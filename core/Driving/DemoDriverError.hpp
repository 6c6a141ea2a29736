#pragma once

#include "Types/Geometry.hpp"

#include <exception>
#include <string>

namespace movlark {

// The one error of every demo driver and of the target parser. Its description is what callers
// put into their own messages.
class DemoDriverError : public std::exception {
public:
    enum class Kind { invalidTarget, notFound, unsupported, actionFailed, permissionDenied, valueSetUnsupported };

    static DemoDriverError invalidTarget(std::string detail) { return {Kind::invalidTarget, std::move(detail)}; }
    static DemoDriverError notFound(std::string detail) { return {Kind::notFound, std::move(detail)}; }
    static DemoDriverError unsupported(std::string detail) { return {Kind::unsupported, std::move(detail)}; }
    static DemoDriverError actionFailed(std::string detail) { return {Kind::actionFailed, std::move(detail)}; }
    static DemoDriverError permissionDenied(std::string detail) { return {Kind::permissionDenied, std::move(detail)}; }
    // The frame of an element whose value cannot be set directly, so the caller can click it
    // and type instead.
    static DemoDriverError valueSetUnsupported(Rect frame);

    Kind kind() const { return kind_; }
    // Empty for valueSetUnsupported.
    const std::string& detail() const { return detail_; }
    // The zero rectangle for every other kind.
    const Rect& frame() const { return frame_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Same kind and equal payload (the detail, or for valueSetUnsupported the frame).
    friend bool operator==(const DemoDriverError& a, const DemoDriverError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.frame_ == b.frame_;
    }

private:
    DemoDriverError(Kind kind, std::string detail);

    Kind kind_;
    std::string detail_;
    Rect frame_;
    std::string description_;
};

} // namespace movlark
