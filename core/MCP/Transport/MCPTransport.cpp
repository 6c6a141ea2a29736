#include "MCP/Transport/MCPTransport.hpp"

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"
#include "Foundation/UTF8Text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace movlark {

namespace {

// What the read buffer keeps between lines: a chunk of reading and then some.
constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;

void ignoreSIGPIPE() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace

MCPTransport::MCPTransport() : MCPTransport(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO) {}

MCPTransport::MCPTransport(int inputFd, int outputFd, int errorFd)
    : inputFd_(inputFd), outputFd_(outputFd), errorFd_(errorFd) {
    ignoreSIGPIPE();
}

MCPTransport::LineRead MCPTransport::readLine(std::string& line) {
    line.clear();
    for (;;) {
        std::size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos) {
            bool tooLong = discarding_ || newline >= kMaximumLineLength;
            if (!tooLong && newline + 1 == buffer_.size()) {
                // The usual case, a whole line and nothing after it: hand over the bytes instead
                // of copying them, and start afresh with a small buffer.
                line.swap(buffer_);
                line.resize(newline);
                std::string().swap(buffer_);
            } else {
                if (!tooLong) line.assign(buffer_, 0, newline);
                buffer_.erase(0, newline + 1);
                // A long line left its room behind; idle sessions should not keep it.
                if (buffer_.capacity() > kKeptBufferBytes && buffer_.size() <= kKeptBufferBytes)
                    buffer_.shrink_to_fit();
            }
            scanned_ = 0;
            discarding_ = false;
            if (tooLong) return LineRead::tooLong;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LineRead::line;
        }
        if (discarding_) {
            buffer_.clear();
        } else if (buffer_.size() >= kMaximumLineLength) {
            discarding_ = true;
            std::string().swap(buffer_); // give the memory back, not just the bytes
        }
        scanned_ = buffer_.size();
        if (inputEnded_) {
            if (discarding_) {
                discarding_ = false;
                return LineRead::tooLong;
            }
            if (buffer_.empty()) return LineRead::endOfInput;
            line = std::move(buffer_); // a last line without a line feed
            buffer_.clear();
            scanned_ = 0;
            return LineRead::line;
        }
        // Never past the limit, so that the buffer of an overlong line stops growing there.
        char chunk[65536];
        std::size_t room =
            discarding_ ? sizeof chunk : std::min(sizeof chunk, kMaximumLineLength - buffer_.size());
        ssize_t got = ::read(inputFd_, chunk, room);
        if (got > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            inputEnded_ = true; // end of input, or a read error: either way nothing more comes
        }
    }
}

MCPTransport::ReadOutcome MCPTransport::readNextRequest() {
    std::string line;
    for (;;) {
        if (hostGone()) return EndOfInput{};
        LineRead read = readLine(line);
        if (read == LineRead::endOfInput) return EndOfInput{};
        if (read == LineRead::tooLong || line.size() >= kLargeLineBytes) largeLineRead_ = true;
        if (read == LineRead::tooLong)
            return MCPError(MCPError::parseError, "JSON parse error: the line is longer than " +
                                                      std::to_string(kMaximumLineLength >> 20) + " MiB");
        // Ill-formed bytes become U+FFFD, three bytes each: the line as read is within the
        // limit, but its repaired text may not be, and that text is what gets parsed.
        if (!UTF8Text::isValid(line)) {
            if (UTF8Text::repairedSize(line) > kMaximumLineLength)
                return MCPError(MCPError::parseError,
                                "JSON parse error: the line is longer than " +
                                    std::to_string(kMaximumLineLength >> 20) +
                                    " MiB once its ill-formed UTF-8 is replaced");
            std::string text = UTF8Text::repaired(line);
            line.swap(text);
        }
        std::string_view trimmed = UTF8Text::trimmedWhitespace(line);
        if (trimmed.empty()) continue;
        try {
            return MCPRequest::decode(trimmed, kMaximumRequestValues);
        } catch (const MCPRequestTooLarge& e) {
            return Refusal{e.id, MCPError(MCPError::invalidRequest, std::string("Invalid Request: ") + e.what())};
        } catch (const JSONReadError& e) {
            return MCPError(MCPError::parseError, std::string("JSON parse error: ") + e.what());
        }
    }
}

bool MCPTransport::writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false; // EPIPE (host gone) or another failure of the descriptor
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

void MCPTransport::sendResponse(const MCPResponse& response) {
    std::string json;
    try {
        json = response.encode();
    } catch (const JSONWriteError& e) {
        log(std::string("Failed to encode response: ") + e.what());
        return;
    }
    std::lock_guard lock(writeMutex_);
    if (hostGone_) return;
    if (!writeAll(outputFd_, json) || !writeAll(outputFd_, "\n")) hostGone_ = true;
}

void MCPTransport::sendResult(std::optional<RequestID> id, JSONValue result) {
    sendResponse(MCPResponse(std::move(id), std::move(result)));
}

void MCPTransport::sendError(std::optional<RequestID> id, MCPError error) {
    sendResponse(MCPResponse(std::move(id), std::move(error)));
}

void MCPTransport::log(std::string_view message) {
    std::string line = "[Movlark MCP] ";
    line += message;
    line += '\n';
    std::lock_guard lock(writeMutex_);
    writeAll(errorFd_, line); // a closed standard error loses the line; nothing else to do
}

bool MCPTransport::takeLargeLineMark() { return largeLineRead_.exchange(false); }

bool MCPTransport::hostGone() const {
    std::lock_guard lock(writeMutex_);
    return hostGone_;
}

} // namespace movlark
