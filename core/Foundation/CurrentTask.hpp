#pragma once

#include <exception>
#include <stop_token>

namespace movlark {

// Thrown by checkCancelled() when the running task has been asked to stop: the role of the
// platform's cancellation error. Cancellation is cooperative; code checks between steps.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// The "current task" of a thread: a stop token installed by whoever runs the work, so deep
// code can test for cancellation without having a token passed down to it. A thread with no
// token installed is never cancelled.
namespace CurrentTask {

std::stop_token token();
bool isCancelled();
// Throws CancellationError when the current task is cancelled.
void checkCancelled();

// Installs `token` as the current task's token for the scope's lifetime (nesting restores the
// previous one).
class Scope {
public:
    explicit Scope(std::stop_token token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::stop_token previous_;
};

} // namespace CurrentTask
} // namespace movlark
