#pragma once

#include "Scripting/ScriptInstruction.hpp"

#include <cstdint>
#include <string>

namespace movlark {

// One parsed statement with its script line (from 1) and its normalised text, for messages.
class LocatedInstruction {
public:
    LocatedInstruction(ScriptInstruction instruction, std::int64_t line, std::string source)
        : instruction_(std::move(instruction)), line_(line), source_(std::move(source)) {}

    const ScriptInstruction& instruction() const { return instruction_; }
    std::int64_t line() const { return line_; }
    const std::string& source() const { return source_; }

    friend bool operator==(const LocatedInstruction&, const LocatedInstruction&) = default;

private:
    ScriptInstruction instruction_;
    std::int64_t line_;
    std::string source_;
};

} // namespace movlark
