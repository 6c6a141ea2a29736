#pragma once

#include "Foundation/JSONValue.hpp"
#include "Driving/CDPTransport.hpp"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace movlark {

// DevTools requests multiplexed over one page socket. Any number of threads may send at once:
// each request gets the next number (1, 2, …) and its caller blocks until the reply with that
// number arrives. One reader thread routes replies and drops everything else (events, replies
// nobody waits for, frames that do not parse).
class CDPConnection {
public:
    static constexpr double defaultTimeoutSeconds = 30;

    explicit CDPConnection(std::unique_ptr<CDPTransport> transport);
    // Closes.
    ~CDPConnection();
    CDPConnection(const CDPConnection&) = delete;
    CDPConnection& operator=(const CDPConnection&) = delete;

    // Starts the reader thread (once).
    void start();

    // Sends one request and returns the reply's result (empty when it had none). Throws
    // DemoDriverError::actionFailed with the reply's error message (or "CDP error"), with
    // "CDP request timed out: METHOD" when no reply comes within `timeoutSeconds` on the
    // monotonic clock, and with "CDP connection closed" when the reader ends meanwhile or had
    // already ended; the transport's error when the send fails; JSONWriteError when a
    // parameter cannot be written; CancellationError when the current task is cancelled.
    JSONValue::Object send(const std::string& method, const JSONValue::Object& params = {},
                           double timeoutSeconds = defaultTimeoutSeconds);

    // Stops the reader, closes the socket (going away) and fails every waiting request with
    // "CDP connection closed". Idempotent.
    void close();

private:
    using Reply = std::promise<JSONValue::Object>;

    void readLoop();
    void failAllPending();

    std::unique_ptr<CDPTransport> transport_;
    std::mutex mutex_; // guards nextID_, pending_ and ended_
    std::int64_t nextID_ = 0;
    std::map<std::int64_t, std::shared_ptr<Reply>> pending_;
    bool ended_ = false; // after the final sweep: sends fail at once
    std::once_flag started_;
    std::thread reader_;
    std::mutex closeMutex_;
};

} // namespace movlark
