/*
 * Adds up finished frames under a lock and calls back when the integer percentage moves.
 */
#include "Encoding/PaletteProgressReporter.hpp"

namespace movlark {

PaletteProgressReporter::PaletteProgressReporter(int64_t total, Callback callback)
    : total_(total), callback_(std::move(callback)) {}

void PaletteProgressReporter::advance(int64_t count) {
    std::lock_guard guard(lock_);
    done_ += count;
    // Of 300 frames, 2 give 0 and 3 give 1.
    const int64_t percent = total_ >= 1 ? done_ * 100 / total_ : 100;
    if (percent == lastReportedPercent_) return;
    lastReportedPercent_ = percent;
    if (callback_) callback_(done_, total_);
}

} // namespace movlark
