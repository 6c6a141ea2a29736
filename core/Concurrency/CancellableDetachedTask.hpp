#pragma once

#include "Foundation/CurrentTask.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace movlark {

// How urgent a piece of detached work is. Linux threads have no task priorities: the work runs
// at the process's scheduling priority, except that `low`/`utility` and `background` work lower
// the worker thread's nice value (by 5 and 10) so long encodes yield to interactive threads.
// Raising priority above the caller's would need privileges, so the higher levels change nothing.
enum class TaskPriority { background, utility, low = utility, medium, high, userInitiated = high };

namespace detail {
// Applies `priority` to the calling thread (best effort; failures are ignored).
void applyTaskPriority(std::optional<TaskPriority> priority);
} // namespace detail

// Runs `operation` on a thread of its own and blocks until it has finished, returning its result or
// rethrowing exactly the exception it threw (same object, unchanged).
//
// The operation inherits nothing from the caller: it runs under a fresh current-task stop token
// (CurrentTask::token()/checkCancelled() inside it see that token, not the caller's). When the
// caller's own current task is cancelled — before the call or while it waits — stop is requested
// on the operation's token, and nothing else happens: cancellation is cooperative, the caller
// keeps waiting until the operation returns or throws, and a value returned despite cancellation
// is returned. `operation` may take no arguments or the std::stop_token it runs under.
//
// Blocks the calling thread; the worker thread is owned and joined before this returns.
template <typename Operation>
auto withCancellableDetachedTask(std::optional<TaskPriority> priority, Operation&& operation) {
    constexpr bool takesToken = std::is_invocable_v<Operation&, std::stop_token>;
    using Result = std::remove_cvref_t<typename std::conditional_t<
        takesToken, std::invoke_result<Operation&, std::stop_token>, std::invoke_result<Operation&>>::type>;
    auto run = [&operation](std::stop_token token) -> Result {
        if constexpr (takesToken)
            return std::invoke(operation, std::move(token));
        else
            return std::invoke(operation);
    };

    std::stop_source workerStop;
    [[maybe_unused]] std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr error;

    // Linked before the worker starts, so a caller that is already cancelled hands the operation a
    // token that is already stopped. Declared before the thread, so it outlives the join.
    std::stop_callback linkToCaller(CurrentTask::token(), [&workerStop] { workerStop.request_stop(); });
    {
        std::jthread worker([&, token = workerStop.get_token()] {
            detail::applyTaskPriority(priority);
            CurrentTask::Scope scope(token);
            try {
                if constexpr (std::is_void_v<Result>)
                    run(token);
                else
                    result.emplace(run(token));
            } catch (...) {
                error = std::current_exception();
            }
        });
    } // joins

    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

} // namespace movlark
