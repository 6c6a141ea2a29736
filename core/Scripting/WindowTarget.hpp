#pragma once

#include "Scripting/ScriptValue.hpp"

#include <variant>

namespace movlark {

// How `capture-window` selects a window.
struct WindowTarget {
    // The window of the named application.
    struct AppName {
        ScriptValue app;
        friend bool operator==(const AppName&, const AppName&) = default;
    };
    // A window number given directly.
    struct WindowID {
        ScriptValue id;
        friend bool operator==(const WindowID&, const WindowID&) = default;
    };

    std::variant<AppName, WindowID> value;

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

} // namespace movlark
