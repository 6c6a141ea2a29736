#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPError.hpp"
#include "MCP/Transport/MCPRequest.hpp"
#include "MCP/Transport/MCPResponse.hpp"
#include "MCP/Transport/RequestID.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace movlark {

// The framing layer of the MCP server: one JSON-RPC request per line on standard input, one
// compact JSON reply per line on standard output, diagnostic lines on standard error with the
// prefix "[Movlark MCP] ". Standard output carries protocol messages only.
//
// Reads and writes go straight to the file descriptors (no stdio buffers), so a reply is on the
// wire when sendResponse() returns. Partial writes and EINTR are retried. SIGPIPE is ignored
// for the whole process once a transport exists: a host that closed our output shows up as
// EPIPE, after which the host counts as gone and the next read reports end of input.
//
// One task uses a transport (the server's run loop); writes are nevertheless serialised by a
// mutex so that log lines from other threads never split a reply.
class MCPTransport {
public:
    struct EndOfInput {};
    // A request refused for its size, answered with `error` under `id` (when it was read).
    struct Refusal {
        std::optional<RequestID> id;
        MCPError error;
    };
    using ReadOutcome = std::variant<EndOfInput, MCPRequest, MCPError, Refusal>;

    // On the process's standard streams (descriptors 0, 1 and 2).
    MCPTransport();
    // On other descriptors (tests). The transport does not own or close them.
    MCPTransport(int inputFd, int outputFd, int errorFd);
    MCPTransport(const MCPTransport&) = delete;
    MCPTransport& operator=(const MCPTransport&) = delete;

    // A line that reaches this length without its line feed is answered with a parse error; its
    // bytes are discarded as they arrive, never held whole.
    static constexpr std::size_t kMaximumLineLength = 64 * 1024 * 1024;
    // A request holding more JSON values than this is refused (Invalid Request, under its id
    // when that came first) as soon as reading meets the one past it: a value costs some tens
    // of bytes whatever its text, so a line of tiny ones (`[{},{},…]`) cost 40 times its size.
    // No request of the protocol holds more than a few dozen; a script passed inline is one.
    static constexpr std::size_t kMaximumRequestValues = 100'000;
    // Lines from this length on mark the heap for handing back (takeLargeLineMark).
    static constexpr std::size_t kLargeLineBytes = std::size_t{1} << 20;

    // Blocks until a non-blank line or end of input. A line that does not read as a request
    // gives an MCPError with code -32700 and "JSON parse error: " + the reader's description;
    // so does a line longer than kMaximumLineLength.
    ReadOutcome readNextRequest();

    void sendResponse(const MCPResponse& response);
    void sendResult(std::optional<RequestID> id, JSONValue result);
    void sendError(std::optional<RequestID> id, MCPError error);

    // One line "[Movlark MCP] " + message on standard error, in one write.
    void log(std::string_view message);

    // True once a write to standard output failed (the host closed it).
    bool hostGone() const;

    // True when a line of kLargeLineBytes or more (an overlong one included) was read since the
    // last call: its buffer, and what it was parsed into, left the heap holding memory that the
    // caller may hand back once the request is done. Thread-safe.
    bool takeLargeLineMark();

private:
    enum class LineRead { line, tooLong, endOfInput };
    // The next line without its line feed (or CR LF); endOfInput at end of input before any
    // byte; tooLong, with `line` empty, once an overlong line has been skipped to its end.
    LineRead readLine(std::string& line);
    // Writes everything; false when the descriptor is closed or failing.
    static bool writeAll(int fd, std::string_view bytes);

    int inputFd_;
    int outputFd_;
    int errorFd_;
    std::string buffer_;      // bytes read but not yet consumed
    std::size_t scanned_ = 0; // bytes of buffer_ already searched for a line feed
    bool inputEnded_ = false;
    bool discarding_ = false; // inside an overlong line: bytes are dropped up to its line feed
    mutable std::mutex writeMutex_;
    bool hostGone_ = false;
    std::atomic<bool> largeLineRead_ = false;
};

} // namespace movlark
