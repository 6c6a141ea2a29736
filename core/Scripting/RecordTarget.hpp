#pragma once

#include "Scripting/ScriptValue.hpp"

#include <optional>
#include <variant>

namespace movlark {

// What `record` records.
struct RecordTarget {
    // A window reference, normally a variable bound by `capture-window`, `target` or `browser`.
    struct Window {
        ScriptValue window;
        friend bool operator==(const Window&, const Window&) = default;
    };
    // A screen rectangle: origin x, y and size w, h in screen points.
    struct Region {
        ScriptValue x, y, w, h;
        friend bool operator==(const Region&, const Region&) = default;
    };
    // A sub-rectangle of a window, relative to the window.
    struct WindowCrop {
        ScriptValue window, x, y, w, h;
        friend bool operator==(const WindowCrop&, const WindowCrop&) = default;
    };
    // An iOS Simulator device; the default device when absent.
    struct Simulator {
        std::optional<ScriptValue> device;
        friend bool operator==(const Simulator&, const Simulator&) = default;
    };

    std::variant<Window, Region, WindowCrop, Simulator> value;

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    friend bool operator==(const RecordTarget&, const RecordTarget&) = default;
};

} // namespace movlark
