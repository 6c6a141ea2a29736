#pragma once

#include "Scripting/ScriptValue.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace movlark {

// What `spotlight` and `spotlight-shift` light up.
struct SpotlightTarget {
    // A screen rectangle.
    struct Region {
        ScriptValue x, y, width, height;
        friend bool operator==(const Region&, const Region&) = default;
    };
    // One output line of a variable bound by `run` (name without the dollar sign).
    struct Stdout {
        std::string variable;
        std::int64_t lineIndex = 0;
        friend bool operator==(const Stdout&, const Stdout&) = default;
    };

    std::variant<Region, Stdout> value;

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    friend bool operator==(const SpotlightTarget&, const SpotlightTarget&) = default;
};

} // namespace movlark
