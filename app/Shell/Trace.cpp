/*
 * Appends events as JSON lines to a file named by the environment, looked up again on every call.
 */
#include "Shell/Trace.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace movlark::Trace {

namespace {
const char* tracePath() {
    const char* path = std::getenv("MOVLARK_TRACE_FILE");
    return path && *path ? path : nullptr;
}

double monotonicSeconds() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
} // namespace

bool enabled() {
    return tracePath() != nullptr;
}

void record(std::string_view event, nlohmann::json fields) {
    const char* path = tracePath();
    if (!path) return;
    nlohmann::json line = fields.is_object() ? std::move(fields) : nlohmann::json::object();
    // Set after the caller's fields, so these two keys win over fields of the same name.
    line["event"] = std::string(event);
    line["t"] = monotonicSeconds();
    // Invalid UTF-8 is replaced, as the default handler would throw.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    // Only an interrupted write, which wrote nothing, is repeated.
    for (ssize_t wrote = -1; wrote < 0;) {
        wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno != EINTR) break;
    }
    ::close(fd);
}

} // namespace movlark::Trace
