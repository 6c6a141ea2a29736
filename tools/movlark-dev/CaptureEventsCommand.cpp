// `movlark-dev capture-events --seconds S`: listens to mouse and keyboard input for S seconds and
// then prints one JSON line per event, e.g.
//   {"type":"mouseDown","x":50,"y":60,"button":"left","timestamp":0.51}
//   {"type":"keyDown","keyCode":8,"modifiers":262144,"timestamp":0.83}
// "listening" on standard error says when input starts being recorded.
#include "CaptureCommandSupport.hpp"

#include "Capture/EventCapture.hpp"

#include <iostream>
#include <variant>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Gives the word used in the JSON "button" field. The return after the switch covers a value
// outside the named enumerators, which an enum can hold.
const char* buttonName(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return "left";
    case MouseButton::right:
        return "right";
    case MouseButton::other:
        return "other";
    }
    return "other";
}

// Builds the fields particular to the event's kind first, then wraps them in braces with the
// timestamp they share. Fractions get six decimals from jsonNumber, so 0.51 is written as
// 0.510000.
std::string eventJSON(const InputEvent& event) {
    std::string body = std::visit(
        [](const auto& kind) -> std::string {
            using K = std::decay_t<decltype(kind)>;
            // The branch is chosen at compile time for each kind, so a branch may name fields that
            // the other kinds lack.
            if constexpr (std::is_same_v<K, InputEvent::MouseMove>) {
                return "\"type\":\"mouseMove\",\"x\":" + jsonNumber(kind.x) + ",\"y\":" + jsonNumber(kind.y);
            } else if constexpr (std::is_same_v<K, InputEvent::KeyDown>) {
                return "\"type\":\"keyDown\",\"keyCode\":" + std::to_string(kind.keyCode) +
                       ",\"modifiers\":" + std::to_string(kind.modifiers);
            } else {
                // Whatever is not a MouseDown is labelled mouseUp here, so a new kind with a
                // position and a button needs its own test.
                const char* type = std::is_same_v<K, InputEvent::MouseDown> ? "mouseDown" : "mouseUp";
                return std::string("\"type\":\"") + type + "\",\"x\":" + jsonNumber(kind.x) +
                       ",\"y\":" + jsonNumber(kind.y) + ",\"button\":\"" + buttonName(kind.button) + "\"";
            }
        },
        event.kind);
    return "{" + body + ",\"timestamp\":" + jsonNumber(event.timestamp) + "}";
}

int runCaptureEvents(const Args& args) {
    double seconds = args.number("seconds");
    EventCapture capture;
    if (!capture.start()) {
        std::cerr << "movlark-dev capture-events: input cannot be recorded (no X display with RECORD)\n";
        return 1;
    }
    // endl flushes, so a script waiting for this word can start sending input at once.
    std::cerr << "listening" << std::endl;
    // Ctrl-C during the wait throws out of this function, so the events recorded up to then are
    // not printed.
    sleepSeconds(seconds);
    for (const InputEvent& event : capture.stopAndCollectEvents())
        std::cout << eventJSON(event) << "\n";
    std::cout.flush();
    return 0;
}

Registration registration({"capture-events", "capture-events --seconds S", {}, runCaptureEvents});

} // namespace
} // namespace movlark::dev
