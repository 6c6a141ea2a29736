#pragma once

#include "Capture/WindowRaiser.hpp"
#include "Platform/PointClicker.hpp"
#include "Scripting/ScriptEngine.hpp"
#include "Driving/ScriptError.hpp"

namespace movlark {

// What the script engine gives a Simulator session when its host set no raiser: every
// calibration and tap then fails with this error, so a script without a host raiser cannot click
// blindly into whatever window happens to be in front.
class ScriptEngine::NoopWindowRaiser : public WindowRaiser {
public:
    void raise(const std::string&) override {
        throw ScriptError::runtimeError(
            0, "Simulator window raising is unavailable in this context (no WindowRaiser injected).");
    }
};

// What the script engine gives a Simulator session when its host set no clicker: a tap passes
// every check and is recorded, but no click is delivered.
class ScriptEngine::NoopClicker : public PointClicker {
public:
    void click(Point) override {}
};

} // namespace movlark
