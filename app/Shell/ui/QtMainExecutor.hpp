#pragma once

#include "Concurrency/MainExecutor.hpp"

namespace movlark {

// The GUI thread of the running QApplication as a MainExecutor: work is queued to the
// application object's event loop. Any thread may post; work posted after the event loop has
// ended never runs.
class QtMainExecutor : public MainExecutor {
public:
    void post(Task task) override;
    ScheduledTask postAfter(double delaySeconds, Task task) override;

    // The executor over the current QApplication (created on first use).
    static QtMainExecutor& shared();
};

} // namespace movlark
