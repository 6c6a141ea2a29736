#pragma once

#include "Scripting/LocatedToken.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace movlark {

// The tokens of a whole script and, for every line that produced tokens, its statement text
// (the line trimmed and without its trailing comment); lines without tokens have no entry.
struct LexResult {
    std::vector<LocatedToken> tokens;
    std::map<std::int64_t, std::string> lineTexts;
};

} // namespace movlark
