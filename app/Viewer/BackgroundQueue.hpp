#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace movlark {

// Worker threads for the viewer's and the editor's decoding and writing, kept off the GUI
// thread. Jobs run in the order posted, `threads` at a time; a job's exception is swallowed (the
// jobs report their own failures). Destruction waits for the running jobs and drops the rest.
class BackgroundQueue {
public:
    explicit BackgroundQueue(unsigned threads = 2);
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // Any thread.
    void post(std::function<void()> job);

    // The application's queue, made on first use.
    static BackgroundQueue& shared();

private:
    void run(std::stop_token stop);
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::jthread> threads_;
};

} // namespace movlark
