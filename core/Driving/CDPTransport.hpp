#pragma once

#include <string>

namespace movlark {

// The socket under a DevTools connection: text frames in both directions.
class CDPTransport {
public:
    virtual ~CDPTransport() = default;
    // Sends one text frame; throws when it cannot.
    virtual void send(const std::string& text) = 0;
    // Blocks for the next incoming frame; throws once the socket has failed or been closed.
    virtual std::string receive() = 0;
    // Ends the connection; a blocked receive() then throws. Safe to call more than once.
    virtual void close() = 0;
};

} // namespace movlark
