#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace movlark {

// Owned worker threads that run posted jobs off the GUI thread (decoding, writing edits,
// thumbnails). Jobs start in the order posted, `threads` at a time, so a one-thread queue runs
// them strictly in order. A job runs with the queue's stop token installed as its CurrentTask,
// so long jobs can check for cancellation. A job that throws is logged and the queue goes on.
// Destruction drops the jobs not yet started, asks the running ones to stop and joins them;
// the owner destroys the queue before anything its jobs reach.
class WorkQueue {
public:
    using Job = std::function<void(std::stop_token stop)>;

    // `name` labels the log line of a job that throws.
    explicit WorkQueue(unsigned threads = 1, std::string name = "work queue");
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Any thread. A job posted while the queue is being destroyed is dropped.
    void post(Job job);
    void post(std::function<void()> job);

    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

private:
    void run(std::stop_token stop);

    std::string name_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::vector<std::jthread> threads_; // last: joined before the jobs go
};

} // namespace movlark
