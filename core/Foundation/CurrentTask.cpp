/*
 * Keeps one stop token per thread; nested scopes must end in reverse order, on the thread that
 * made them.
 */
#include "Foundation/CurrentTask.hpp"

namespace movlark::CurrentTask {

namespace {
// Default-constructed, it has no stop state, so stop_requested() is false.
thread_local std::stop_token tCurrent;
}

std::stop_token token() { return tCurrent; }
bool isCancelled() { return tCurrent.stop_requested(); }
void checkCancelled() {
    if (tCurrent.stop_requested()) throw CancellationError();
}

Scope::Scope(std::stop_token token) : previous_(std::move(tCurrent)) { tCurrent = std::move(token); }
Scope::~Scope() { tCurrent = std::move(previous_); }

} // namespace movlark::CurrentTask
