#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace movlark {

// A limit on how long a quitting program may take to come down. Made when the teardown starts
// and destroyed when it is over; if it is still alive once `limit` has passed, it writes `line`
// to the log and ends the process at once with `status`, without running destructors. A worker
// stuck in a system call that no stop token reaches (a read from a file system that hangs, a
// library's blocking open) would otherwise keep the process alive for ever, deaf to SIGTERM.
// Destruction disarms it and joins its thread.
class ExitDeadline {
public:
    ExitDeadline(std::chrono::milliseconds limit, int status, std::string line);
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread watcher_; // last: started once the members above exist
};

} // namespace movlark
