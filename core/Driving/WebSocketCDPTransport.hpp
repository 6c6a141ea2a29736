#pragma once

#include "Driving/CDPTransport.hpp"

#include <memory>
#include <string>

namespace movlark {

// A DevTools page socket: a WebSocket client to a "ws://127.0.0.1:PORT/PATH" URL (loopback only,
// and no Origin header, which the browser refuses). Its socket operations run on an I/O thread
// of its own with one read outstanding and writes queued; send() and receive() block the caller
// until their frame is written or read.
class WebSocketCDPTransport : public CDPTransport {
public:
    // Connects and completes the handshake within `timeoutSeconds`. Throws
    // DemoDriverError::actionFailed when the URL is not a loopback ws: URL or the connection fails.
    explicit WebSocketCDPTransport(const std::string& url, double timeoutSeconds = 10);
    ~WebSocketCDPTransport() override;

    void send(const std::string& text) override;
    // A text frame as it came; a binary frame as text when it is UTF-8, else empty.
    std::string receive() override;
    // Closes with code 1001 (going away), waiting up to 2 s for the peer, then stops the thread.
    void close() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace movlark
