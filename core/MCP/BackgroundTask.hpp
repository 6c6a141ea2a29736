#pragma once

namespace movlark {

// Handle of work that a tool starts and leaves running after it returns (the auto-stop of a
// timed recording). Whoever starts the work owns and joins its thread; holders of the handle
// can only ask it to stop. cancel() never blocks and may be called from any thread, any number
// of times.
class BackgroundTask {
public:
    virtual ~BackgroundTask() = default;
    virtual void cancel() = 0;
};

} // namespace movlark
