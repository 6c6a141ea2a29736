#include "Concurrency/CancellableDetachedTask.hpp"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace movlark::detail {

void applyTaskPriority(std::optional<TaskPriority> priority) {
    if (!priority) return;
    int increment = 0;
    switch (*priority) {
    case TaskPriority::background:
        increment = 10;
        break;
    case TaskPriority::utility:
        increment = 5;
        break;
    case TaskPriority::medium:
    case TaskPriority::high:
        return;
    }
    // On Linux the nice value is per thread: PRIO_PROCESS with a thread id changes only that thread.
    const id_t thread = static_cast<id_t>(::gettid());
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, thread, current + increment);
}

} // namespace movlark::detail
