#pragma once

#include "Audio/AudioSource.hpp"
#include "Processing/HighlightStyle.hpp"
#include "Processing/ZoomMode.hpp"
#include "Driving/MouseButtonType.hpp"
#include "Scripting/RecordTarget.hpp"
#include "Scripting/ScriptValue.hpp"
#include "Driving/ScrollDirection.hpp"
#include "Scripting/SpotlightTarget.hpp"
#include "Scripting/WindowTarget.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace movlark {

// The typed form of one demo-script statement. Fields typed ScriptValue may hold variables;
// plain numbers, booleans and enumerations always hold a value (the parser fills in defaults).
// Durations and delays are in seconds.
struct ScriptInstruction {
    // A setting (including the special names "pace" and "on-dialog") and its value.
    struct Set {
        std::string key;
        ScriptValue value;
        friend bool operator==(const Set&, const Set&) = default;
    };
    // Open the application with a new window.
    struct Open {
        ScriptValue app;
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct CaptureWindow {
        WindowTarget target;
        std::optional<std::string> bindTo; // variable that receives the window
        friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
    };
    struct Record {
        RecordTarget target;
        std::optional<double> duration; // absent: until stopped
        bool continues = false;         // "continue": the script goes on while the recording runs
        std::optional<AudioSource> audio;
        friend bool operator==(const Record&, const Record&) = default;
    };
    struct Type {
        ScriptValue text;
        bool pressEnter = false;
        double charDelay = 0.05;
        bool explicitDelay = false; // false: a positive "typing-delay" setting replaces charDelay
        friend bool operator==(const Type&, const Type&) = default;
    };
    // Screen coordinates; both absent to click where the pointer is.
    struct Click {
        std::optional<ScriptValue> x, y;
        MouseButtonType button = MouseButtonType::left;
        friend bool operator==(const Click&, const Click&) = default;
    };
    // A device framebuffer pixel of the recorded iOS Simulator.
    struct Tap {
        ScriptValue x, y;
        friend bool operator==(const Tap&, const Tap&) = default;
    };
    // A smooth pointer move.
    struct Move {
        ScriptValue x, y;
        double duration = 0.3;
        friend bool operator==(const Move&, const Move&) = default;
    };
    // An instant pointer jump.
    struct Cursor {
        ScriptValue x, y;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    struct Scroll {
        ScrollDirection direction = ScrollDirection::down;
        std::int64_t ticks = 3;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    struct Key {
        std::string name;
        std::vector<std::string> modifiers;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Wait {
        ScriptValue seconds;
        friend bool operator==(const Wait&, const Wait&) = default;
    };
    // Longest time to wait for the screen to settle.
    struct WaitForIdle {
        ScriptValue seconds;
        friend bool operator==(const WaitForIdle&, const WaitForIdle&) = default;
    };
    // A shell command; `bindTo` receives its output lines.
    struct Run {
        ScriptValue command;
        std::optional<std::string> bindTo;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct Spotlight {
        SpotlightTarget target;
        ScriptValue duration;
        friend bool operator==(const Spotlight&, const Spotlight&) = default;
    };
    // The spotlight moves to the new area over `duration`.
    struct SpotlightShift {
        SpotlightTarget target;
        ScriptValue duration;
        friend bool operator==(const SpotlightShift&, const SpotlightShift&) = default;
    };
    struct Focus {
        ScriptValue app;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    // New window size, made whole numbers when executed.
    struct Resize {
        ScriptValue width, height;
        friend bool operator==(const Resize&, const Resize&) = default;
    };
    // The opening title card.
    struct Intro {
        ScriptValue title;
        std::optional<ScriptValue> subtitle;
        double duration = 0;
        friend bool operator==(const Intro&, const Intro&) = default;
    };
    // The closing title card.
    struct Outro {
        ScriptValue title;
        std::optional<ScriptValue> subtitle;
        double duration = 0;
        friend bool operator==(const Outro&, const Outro&) = default;
    };
    // `app` absent: the application the script is driving.
    struct DismissDialog {
        std::optional<ScriptValue> app;
        std::optional<ScriptValue> button;
        friend bool operator==(const DismissDialog&, const DismissDialog&) = default;
    };
    struct ClickButtonInDialog {
        std::optional<ScriptValue> app;
        ScriptValue button;
        friend bool operator==(const ClickButtonInDialog&, const ClickButtonInDialog&) = default;
    };
    // A hexadecimal colour such as "#FF0000", stored as the "background" setting.
    struct SetBackground {
        ScriptValue color;
        friend bool operator==(const SetBackground&, const SetBackground&) = default;
    };
    // Attach a demo driver to an application.
    struct Target {
        ScriptValue app;
        std::optional<ScriptValue> windowMatch;
        std::optional<std::string> bindTo;
        friend bool operator==(const Target&, const Target&) = default;
    };
    // Click an element target such as "text:Save".
    struct ClickTarget {
        ScriptValue query;
        MouseButtonType button = MouseButtonType::left;
        friend bool operator==(const ClickTarget&, const ClickTarget&) = default;
    };
    struct Fill {
        ScriptValue query;
        ScriptValue text;
        bool pressEnter = false;
        friend bool operator==(const Fill&, const Fill&) = default;
    };
    struct MoveTo {
        ScriptValue query;
        friend bool operator==(const MoveTo&, const MoveTo&) = default;
    };
    struct WaitFor {
        ScriptValue query;
        double timeout = 10.0;
        friend bool operator==(const WaitFor&, const WaitFor&) = default;
    };
    // `engine` is "chrome" or "safari".
    struct Browser {
        std::string engine;
        ScriptValue url;
        std::optional<std::string> bindTo;
        friend bool operator==(const Browser&, const Browser&) = default;
    };
    struct Navigate {
        ScriptValue url;
        bool showTyping = false;
        friend bool operator==(const Navigate&, const Navigate&) = default;
    };
    struct Highlight {
        ScriptValue query;
        double duration = 2.0;
        HighlightStyle style = HighlightStyle::outline;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    struct Zoom {
        ScriptValue query;
        double scale = 2.0;
        double duration = 0.6;
        ZoomMode mode = ZoomMode::digital;
        friend bool operator==(const Zoom&, const Zoom&) = default;
    };
    // Return to zoom factor 1.0.
    struct ZoomOut {
        double duration = 0.5;
        friend bool operator==(const ZoomOut&, const ZoomOut&) = default;
    };
    struct Stop {
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct ClearFx {
        friend bool operator==(const ClearFx&, const ClearFx&) = default;
    };
    // Wait out the rest of the current recording's duration.
    struct Remain {
        friend bool operator==(const Remain&, const Remain&) = default;
    };
    // Stop and render the output at once.
    struct Render {
        friend bool operator==(const Render&, const Render&) = default;
    };
    // Clear the target window (Command-K).
    struct Clear {
        friend bool operator==(const Clear&, const Clear&) = default;
    };

    using Case =
        std::variant<Set, Open, CaptureWindow, Record, Type, Click, Tap, Move, Cursor, Scroll, Key, Wait,
                     WaitForIdle, Run, Spotlight, SpotlightShift, Focus, Resize, Intro, Outro, DismissDialog,
                     ClickButtonInDialog, SetBackground, Target, ClickTarget, Fill, MoveTo, WaitFor, Browser,
                     Navigate, Highlight, Zoom, ZoomOut, Stop, ClearFx, Remain, Render, Clear>;

    Case value;

    template <class T>
    requires std::is_constructible_v<Case, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, ScriptInstruction>)ScriptInstruction(T&& instruction)
        : value(std::forward<T>(instruction)) {}

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }

    // The command word that starts the statement ("click" for both Click and ClickTarget).
    std::string commandLabel() const;
    // For diagnostics: the case and every field, e.g. `type(text: "hi", pressEnter: true, …)`.
    std::string debugDescription() const;

    friend bool operator==(const ScriptInstruction&, const ScriptInstruction&) = default;
};

} // namespace movlark
