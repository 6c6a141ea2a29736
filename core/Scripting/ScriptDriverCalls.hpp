#pragma once

#include "Driving/DemoDriverError.hpp"
#include "Driving/ScriptError.hpp"

#include <cstdint>
#include <utility>

namespace movlark {

// What every element-driven statement says when no `target` or `browser` came before it.
inline constexpr const char* noDemoSessionMessage = "No active demo session - call `target` first";

// Runs a driver call for a statement: a DemoDriverError reaches the script as a runtime error of
// the line with the driver's description; every other error (cancellation included) passes on.
template <class Call> decltype(auto) callDriver(std::int64_t line, Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (const DemoDriverError& error) {
        throw ScriptError::runtimeError(line, error.description());
    }
}

} // namespace movlark
