#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace movlark {

// Tells programs that are still starting from programs that have hung, while a caller looks for
// their window at a steady pace. A cold start on a slow or busy machine can take many times the
// usual wait, and keeps the processor busy all along; a program that uses no processor time for
// a while waits for something that will not come, and waiting longer would not help. Counts
// looks rather than reading a clock, so a caller on a fake clock sees the same schedule.
class StartProgress {
public:
    // How long the programs may use no processor time before they count as hung: as long as the
    // usual wait for a window, so an idle program is given up as soon as before.
    static constexpr double stallSeconds = 5;
    // The whole wait, however busy the programs keep themselves.
    static constexpr double limitSeconds = 60;

    // `processorTime` tells what one started program (and everything it started) has used so
    // far, in any unit that moves while it works; none when it cannot be read, which counts as
    // no work. `launched` is read at every look: programs started later join in. `lookSeconds`
    // is the pause between two looks.
    StartProgress(std::function<std::optional<unsigned long long>(pid_t)> processorTime,
                  const std::vector<pid_t>& launched, double lookSeconds);

    // One more look: notes whether the programs worked since the previous one.
    void look();
    // Whether they worked within the last `stallSeconds` of looks and the looks so far stay
    // within `limitSeconds`.
    bool stillStarting() const;

private:
    std::function<std::optional<unsigned long long>(pid_t)> processorTime_;
    const std::vector<pid_t>& launched_;
    int stallLooks_ = 0;
    int limitLooks_ = 0;
    int looks_ = 0;
    int lastWork_ = 0; // the look that last saw the programs work
    std::optional<unsigned long long> used_;
};

} // namespace movlark
