#pragma once

#include <exception>

namespace movlark {

// The error of choosing a display for a region.
class RegionRecorderError : public std::exception {
public:
    enum class Kind {
        // No display overlaps the region at all (or none of the listed displays matched).
        noDisplayForRegion,
    };

    explicit RegionRecorderError(Kind kind = Kind::noDisplayForRegion) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override { return "No display found containing the specified region."; }
    const char* description() const noexcept { return what(); }
    friend bool operator==(const RegionRecorderError& a, const RegionRecorderError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

} // namespace movlark
