/*
 * Splits a caption at each "**" into plain and strong runs, toggling between the two.
 */
#include "Permissions/CaptionRuns.hpp"

namespace movlark {

std::vector<CaptionRun> parseCaptionRuns(std::string_view markdown) {
    std::vector<CaptionRun> runs;
    std::string_view rest = markdown;
    bool strong = false;
    while (!rest.empty()) {
        const std::size_t marker = rest.find("**");
        if (marker == std::string_view::npos) {
            if (strong) break; // unpaired
            runs.push_back({std::string(rest), false});
            rest = {};
            break;
        }
        if (strong && marker == 0) break; // "****": nothing to make strong
        // "**b** c" gives strong "b", then plain " c"; the empty text before the first marker adds
        // no run.
        if (marker > 0) runs.push_back({std::string(rest.substr(0, marker)), strong});
        strong = !strong;
        rest = rest.substr(marker + 2);
    }
    // Discards the runs gathered so far: "a **b" comes back whole, asterisks included, as one
    // plain run.
    if (strong || !rest.empty()) return {{std::string(markdown), false}};
    return runs;
}

} // namespace movlark
