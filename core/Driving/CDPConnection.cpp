/*
 * Matches replies to blocked callers by request number. send() registers a promise in pending_
 * under its number, hands the frame to the transport and waits on the future, while the reader
 * thread takes the promise out and settles it. Removing an entry from pending_ under mutex_
 * decides who settles the request: the reader, the closing sweep, or the sender giving up. start()
 * must run before replies can be routed, and close() ends the reader before a last sweep.
 */
#include "Driving/CDPConnection.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/CDPCommand.hpp"
#include "Driving/CDPMessage.hpp"
#include "Driving/DemoDriverError.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace movlark {

namespace {
constexpr auto kCancellationPoll = std::chrono::milliseconds(50);
}

CDPConnection::CDPConnection(std::unique_ptr<CDPTransport> transport) : transport_(std::move(transport)) {}

CDPConnection::~CDPConnection() { close(); }

void CDPConnection::start() {
    std::call_once(started_, [this] { reader_ = std::thread([this] { readLoop(); }); });
}

JSONValue::Object CDPConnection::send(const std::string& method, const JSONValue::Object& params,
                                      double timeoutSeconds) {
    // NaN or infinite timeouts count as 0 and negative ones clamp to 0; the one-day cap keeps the
    // conversion to clock ticks in range.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                              std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 86400.0) : 0.0));
    CDPCommand command;
    {
        std::lock_guard lock(mutex_);
        if (ended_) throw DemoDriverError::actionFailed("CDP connection closed");
        command.id = ++nextID_;
    }
    command.method = method;
    command.params = params;
    const std::string text = command.encoded(); // the number stays used when this throws

    auto reply = std::make_shared<Reply>();
    std::future<JSONValue::Object> answer = reply->get_future();
    {
        // Registered before the frame leaves, so the reply cannot come first.
        std::lock_guard lock(mutex_);
        // Checked again because the final sweep may have run during encoding; an entry added after
        // it could sit there until its timeout.
        if (ended_) throw DemoDriverError::actionFailed("CDP connection closed");
        pending_.emplace(command.id, reply);
    }
    // True means the request was still unanswered and this caller may throw; false means another
    // thread took the promise, so answer.get() yields that thread's outcome.
    auto withdraw = [&] {
        std::lock_guard lock(mutex_);
        return pending_.erase(command.id) > 0;
    };
    try {
        transport_->send(text);
    } catch (...) {
        // Whoever removes the entry settles it: when the reader or the sweep got there first,
        // their answer stands.
        if (withdraw()) throw;
        return answer.get();
    }
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // Waits in slices so a cancellation is noticed within about 50 ms: with 120 ms left the
        // waits are roughly 50, 50 and 20 ms.
        auto step = std::min<std::chrono::steady_clock::duration>(deadline - now, kCancellationPoll);
        if (answer.wait_for(std::max<std::chrono::steady_clock::duration>(step, {})) == std::future_status::ready)
            return answer.get();
        if (CurrentTask::isCancelled()) {
            if (withdraw()) throw CancellationError();
            return answer.get();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (withdraw()) throw DemoDriverError::actionFailed("CDP request timed out: " + method);
            return answer.get();
        }
    }
}

void CDPConnection::readLoop() {
    for (;;) {
        std::string text;
        try {
            text = transport_->receive();
        } catch (...) {
            break;
        }
        CDPMessage message;
        try {
            message = CDPMessage::parse(text);
        } catch (...) {
            continue;
        }
        if (!message.id) continue;
        std::shared_ptr<Reply> reply;
        {
            std::lock_guard lock(mutex_);
            auto entry = pending_.find(*message.id);
            if (entry == pending_.end()) continue;
            reply = std::move(entry->second);
            pending_.erase(entry);
        }
        if (message.isError)
            reply->set_exception(std::make_exception_ptr(
                DemoDriverError::actionFailed(message.errorMessage.value_or("CDP error"))));
        else
            reply->set_value(message.result.value_or(JSONValue::Object{}));
    }
    failAllPending();
}

void CDPConnection::failAllPending() {
    std::map<std::int64_t, std::shared_ptr<Reply>> taken;
    {
        std::lock_guard lock(mutex_);
        // Set in the same critical section as the swap, so no send can register between the two
        // and be missed.
        ended_ = true;
        taken.swap(pending_);
    }
    for (auto& [id, reply] : taken)
        reply->set_exception(std::make_exception_ptr(DemoDriverError::actionFailed("CDP connection closed")));
}

void CDPConnection::close() {
    std::lock_guard closing(closeMutex_);
    // The reader leaves its loop only when receive() throws, so the transport is closed before the
    // join.
    transport_->close();
    if (reader_.joinable()) reader_.join();
    failAllPending(); // also when the reader never ran
}

} // namespace movlark
