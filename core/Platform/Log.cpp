/*
 * Sends a line to syslog, then to standard error or the capture hook. write() copies its settings
 * under gMutex, which both setters also take. The output itself happens after the lock is
 * released.
 */
#include "Platform/Log.hpp"

#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace movlark::log {

namespace {
std::mutex gMutex;
CaptureHook gHook;
bool gStderr = true;
bool gSyslogOpen = false;

int syslogPriority(Level level) {
    switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::warning: return LOG_WARNING;
    case Level::error: return LOG_ERR;
    }
    return LOG_INFO;
}

// One call may take only part of the text, so the loop resumes from there; an interrupted call is
// retried, and any other error drops the rest.
void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}
} // namespace

void write(Level level, std::string_view line) {
    std::string text(line);
    CaptureHook hook;
    bool toStderr;
    {
        std::lock_guard lock(gMutex);
        if (!gSyslogOpen) {
            openlog("movlark", LOG_PID, LOG_USER);
            gSyslogOpen = true;
        }
        // Copied so that the hook runs unlocked and may itself log or replace the hook without
        // deadlocking.
        hook = gHook;
        toStderr = gStderr && !gHook;
    }
    syslog(syslogPriority(level), "%s", text.c_str());
    if (toStderr) writeAll(STDERR_FILENO, text + "\n");
    if (hook) hook(level, text);
}

CaptureHook setCaptureHook(CaptureHook hook) {
    std::lock_guard lock(gMutex);
    std::swap(gHook, hook);
    return hook;
}

void setStandardErrorEnabled(bool enabled) {
    std::lock_guard lock(gMutex);
    gStderr = enabled;
}

} // namespace movlark::log
