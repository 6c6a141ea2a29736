#include "Driving/StartProgress.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace movlark {

namespace {

int looksIn(double seconds, double lookSeconds) {
    // A pause too short to count (a test's) still leaves a bound.
    return static_cast<int>(std::ceil(seconds / std::max(lookSeconds, 0.01)));
}

} // namespace

StartProgress::StartProgress(std::function<std::optional<unsigned long long>(pid_t)> processorTime,
                             const std::vector<pid_t>& launched, double lookSeconds)
    : processorTime_(std::move(processorTime)), launched_(launched),
      stallLooks_(looksIn(stallSeconds, lookSeconds)), limitLooks_(looksIn(limitSeconds, lookSeconds)) {}

void StartProgress::look() {
    ++looks_;
    std::optional<unsigned long long> used{0};
    for (pid_t pid : launched_) {
        const std::optional<unsigned long long> one = processorTime_ ? processorTime_(pid) : std::nullopt;
        if (!one) {
            used.reset();
            break;
        }
        *used += *one;
    }
    // The first reading is where counting starts, not work: the stall is counted from the start.
    if (used && used_ && *used != *used_) lastWork_ = looks_;
    used_ = used;
}

bool StartProgress::stillStarting() const {
    return looks_ < limitLooks_ && looks_ - lastWork_ < stallLooks_;
}

} // namespace movlark
