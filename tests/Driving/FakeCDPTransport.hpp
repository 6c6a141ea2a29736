#pragma once

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"
#include "Driving/CDPTransport.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace movlark::test {

// A page socket in memory: what is sent is recorded and may be answered by a responder; frames
// pushed by the test are received in order; close() ends receive().
class FakeCDPTransport : public CDPTransport {
public:
    // Given each sent request (parsed), returns the frames to deliver in answer (or throws to
    // fail the send).
    using Responder = std::function<std::vector<std::string>(const JSONValue& request)>;

    explicit FakeCDPTransport(Responder responder = {}) : responder_(std::move(responder)) {}

    void send(const std::string& text) override {
        std::vector<std::string> replies;
        {
            std::lock_guard lock(mutex_);
            if (closed_) throw std::runtime_error("fake socket closed");
            sent_.push_back(text);
        }
        changed_.notify_all();
        if (responder_) replies = responder_(JSONReader::parse(text));
        for (std::string& reply : replies) push(std::move(reply));
    }

    std::string receive() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !incoming_.empty(); });
        if (closed_) throw std::runtime_error("fake socket closed");
        std::string text = std::move(incoming_.front());
        incoming_.pop_front();
        return text;
    }

    void close() override {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    void push(std::string frame) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(frame));
        }
        changed_.notify_all();
    }

    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    // Blocks until `count` requests have been sent.
    void waitForSent(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sent_.size() >= count; });
    }

private:
    Responder responder_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> incoming_;
    std::vector<std::string> sent_;
    bool closed_ = false;
};

// A reply frame for request `id`.
inline std::string replyFrame(double id, const JSONValue& result) {
    return JSONWriter::write(JSONValue::object({{"id", id}, {"result", result}}), JSONLayout::compact);
}

} // namespace movlark::test
