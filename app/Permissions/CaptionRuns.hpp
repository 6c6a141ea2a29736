#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// A stretch of caption text and whether it is shown strong (white) or plain (white at 0.6).
struct CaptionRun {
    std::string text;
    bool strong = false;

    bool operator==(const CaptionRun&) const = default;
};

// Splits the tutorial captions' light markup: text between a pair of "**" is strong. The only
// markup they use; an unpaired "**" or an empty pair makes the whole text one plain run, asterisks
// included, so a mistyped caption still shows every character.
std::vector<CaptionRun> parseCaptionRuns(std::string_view markdown);

} // namespace movlark
