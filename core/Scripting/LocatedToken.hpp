#pragma once

#include "Scripting/Token.hpp"

#include <cstdint>

namespace movlark {

// A token with its position: line counted from 1 over every line of the source, column counted
// from 1 in user-perceived characters of the statement text (leading blanks not counted).
struct LocatedToken {
    Token token;
    std::int64_t line = 0;
    std::int64_t column = 0;
    friend bool operator==(const LocatedToken&, const LocatedToken&) = default;
};

} // namespace movlark
