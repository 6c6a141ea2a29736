#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace movlark {

// Turns per-frame palette work into progress calls at whole-percent steps. Shared by the workers
// of one palette pass; the callback runs on the worker that crossed a step, inside the reporter's
// lock (so calls arrive one at a time, in increasing order of `done`) and must not call back
// into the reporter. At most 101 calls per reporter; the first advance always calls.
class PaletteProgressReporter {
public:
    using Callback = std::function<void(int64_t done, int64_t total)>;

    PaletteProgressReporter(int64_t total, Callback callback);

    // Counts `count` more finished frames; calls back when the whole percentage changed.
    void advance(int64_t count);

    int64_t total() const { return total_; }

private:
    const int64_t total_;
    Callback callback_;
    std::mutex lock_;
    int64_t done_ = 0;
    int64_t lastReportedPercent_ = -1;
};

} // namespace movlark
