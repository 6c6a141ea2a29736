#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace movlark {

// One owned background thread that runs posted work in order (the library's thumbnail
// extraction, off the GUI thread). Destruction drops the work not yet started and joins.
// Jobs check `stop` between steps when they are long.
class SerialWorker {
public:
    using Job = std::function<void(std::stop_token stop)>;

    SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}
    ~SerialWorker() {
        thread_.request_stop();
        wake_.notify_all();
    }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void run(std::stop_token stop) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
                if (stop.stop_requested()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(stop);
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::jthread thread_; // last: joined before the queue goes
};

} // namespace movlark
