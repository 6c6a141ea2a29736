/*
 * Bridges blocking callers to an asynchronous Beast WebSocket that runs on one I/O thread. The
 * constructor connects, shakes hands and starts a chain of reads, each queuing its message for
 * receive() and starting the next. send() posts its text to the I/O thread, where writes go out
 * one at a time, and waits on a promise for the outcome. A read or write error is recorded once
 * and wakes receivers. close() joins the thread, then finishes leftover work on the calling
 * thread, so that no sender stays blocked.
 */
#include "Driving/WebSocketCDPTransport.hpp"

#include "Driving/DemoDriverError.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace movlark {

namespace beast = boost::beast;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Strict check: besides malformed sequences it refuses overlong forms, surrogates and codes above
// U+10FFFF. Lead bytes C0, C1 and F5 upwards can start nothing valid, so no branch takes them.
// Empty text passes.
bool isUTF8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        int extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, code = c & 0x07;
        } else {
            return false;
        }
        // A character needs extra + 1 bytes: E2 82 at the end of the text has 2 left with extra =
        // 2, and is refused before p[2] would be read.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // E0 80 80 decodes to 0 (overlong), ED A0 80 to 0xD800 (a surrogate) and F4 90 80 80 to
        // 0x110000 (too large). Two-byte forms need no check, since C2 80 already gives 0x80.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        p += extra + 1;
    }
    return true;
}

struct Endpoint {
    unsigned short port = 0;
    std::string target;
};

// Only the URLs our own launcher hands out: ws://127.0.0.1:PORT/PATH.
Endpoint parseLoopbackURL(const std::string& url) {
    static const std::string prefix = "ws://127.0.0.1:";
    auto refuse = [&] { return DemoDriverError::actionFailed("not a loopback DevTools URL: " + url); };
    if (!url.starts_with(prefix)) throw refuse();
    std::size_t slash = url.find('/', prefix.size());
    // Refuses a missing path, an empty port and more than five digits; the digit limit also keeps
    // the sum below from overflowing.
    if (slash == std::string::npos || slash == prefix.size() || slash - prefix.size() > 5) throw refuse();
    unsigned long port = 0;
    for (std::size_t i = prefix.size(); i < slash; ++i) {
        if (url[i] < '0' || url[i] > '9') throw refuse();
        port = port * 10 + static_cast<unsigned long>(url[i] - '0');
    }
    // 65536 to 99999 get past the digit count, and must be stopped before the narrowing cast.
    if (port == 0 || port > 65535) throw refuse();
    return {static_cast<unsigned short>(port), url.substr(slash)};
}

} // namespace

// `io` is declared before `ws`, which is built on it and must be destroyed first.
struct WebSocketCDPTransport::State {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    std::thread thread;

    // Shared with callers.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> incoming;
    bool failed = false;       // the socket ended; receive() throws once `incoming` is empty
    std::string failure;
    bool closeRequested = false;

    // I/O thread only.
    beast::flat_buffer buffer;
    struct Write {
        std::string text;
        std::shared_ptr<std::promise<void>> done;
    };
    std::deque<Write> writes;
    bool ioClosed = false;

    // The first reason is kept, so a later close() does not hide why the socket ended.
    void fail(const std::string& why) {
        {
            std::lock_guard lock(mutex);
            if (!failed) failure = why;
            failed = true;
        }
        changed.notify_all();
    }

    // Runs on the I/O thread, or in close() once that thread is joined. With `ioClosed` set, a
    // send posted earlier but handled later fails at once instead of starting a write.
    void failWrites(const std::string& why) {
        ioClosed = true;
        for (Write& write : writes)
            write.done->set_exception(std::make_exception_ptr(std::runtime_error(why)));
        writes.clear();
    }

    void readNext() {
        ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            if (ec) {
                fail("DevTools socket closed: " + ec.message());
                return;
            }
            std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            // A binary message that is not UTF-8 is still queued, as an empty string, so each
            // message read answers one receive().
            if (!ws.got_text() && !isUTF8(text)) text.clear();
            {
                std::lock_guard lock(mutex);
                incoming.push_back(std::move(text));
            }
            changed.notify_all();
            readNext();
        });
    }

    // Needs a non-empty queue and no write in flight, as Beast allows one at a time. The text
    // stays in the deque until the write completes, because the operation only refers to its
    // bytes; push_back leaves it in place.
    void writeNext() {
        ws.text(true);
        ws.async_write(asio::buffer(writes.front().text), [this](beast::error_code ec, std::size_t) {
            Write write = std::move(writes.front());
            // Popped before the promise is settled: failWrites would otherwise settle it a second
            // time, which throws.
            writes.pop_front();
            if (ec) {
                std::string why = "DevTools socket write failed: " + ec.message();
                write.done->set_exception(std::make_exception_ptr(std::runtime_error(why)));
                failWrites(why);
                fail(why);
                return;
            }
            write.done->set_value();
            if (!writes.empty()) writeNext();
        });
    }
};

WebSocketCDPTransport::WebSocketCDPTransport(const std::string& url, double timeoutSeconds)
    : state_(std::make_shared<State>()) {
    const Endpoint endpoint = parseLoopbackURL(url);
    State* s = state_.get();
    // Zero, negative or tiny time-outs become 100 ms.
    const auto timeout = std::chrono::milliseconds(static_cast<long long>(std::max(0.1, timeoutSeconds) * 1000));
    const std::string host = "127.0.0.1:" + std::to_string(endpoint.port);

    std::promise<void> ready;
    std::future<void> connected = ready.get_future();
    beast::get_lowest_layer(s->ws).expires_after(timeout);
    beast::get_lowest_layer(s->ws).async_connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), endpoint.port),
        [s, &ready, host, target = endpoint.target, timeout](beast::error_code ec) {
            if (ec) {
                ready.set_exception(std::make_exception_ptr(std::runtime_error(ec.message())));
                return;
            }
            // The WebSocket layer has timers of its own; the TCP stream's must be off from here
            // on.
            beast::get_lowest_layer(s->ws).expires_never();
            websocket::stream_base::timeout limits{};
            limits.handshake_timeout = timeout;
            limits.idle_timeout = websocket::stream_base::none();
            limits.keep_alive_pings = false;
            s->ws.set_option(limits);
            // A longer message fails the read, which ends the socket for callers.
            s->ws.read_message_max(64 * 1024 * 1024);
            s->ws.async_handshake(host, target, [s, &ready](beast::error_code ec) {
                if (ec) {
                    ready.set_exception(std::make_exception_ptr(std::runtime_error(ec.message())));
                    return;
                }
                // The closing handshake gets a short time: a browser that is going away
                // should not hold up our own shutdown.
                websocket::stream_base::timeout limits{};
                limits.handshake_timeout = std::chrono::seconds(2);
                limits.idle_timeout = websocket::stream_base::none();
                limits.keep_alive_pings = false;
                s->ws.set_option(limits);
                ready.set_value();
                // The pending read also keeps run() from returning while the connection is idle;
                // without it later sends would find no thread to handle them.
                s->readNext();
            });
        });
    // Started after the connect is queued, since run() returns at once when it has no work.
    s->thread = std::thread([s] { s->io.run(); });
    try {
        // Rethrows a handler's error. The destructor does not run when a constructor throws, so
        // the catch block has to join the thread itself.
        connected.get();
    } catch (const std::exception& error) {
        s->thread.join(); // the failed handshake left no work, so run() has returned
        throw DemoDriverError::actionFailed("cannot open the DevTools socket " + url + ": " + error.what());
    }
}

// Handlers hold a bare State pointer, so the thread must end before `state_` is dropped.
WebSocketCDPTransport::~WebSocketCDPTransport() { close(); }

void WebSocketCDPTransport::send(const std::string& text) {
    State* s = state_.get();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    {
        // Checking and posting under one lock matters: fail() needs the same lock, so a send that
        // got through is posted while the failing handler still runs, and run() will still pick it
        // up.
        std::lock_guard lock(s->mutex);
        if (s->failed || s->closeRequested) throw std::runtime_error("DevTools socket closed");
        asio::post(s->io, [s, text, done] {
            if (s->ioClosed) {
                done->set_exception(std::make_exception_ptr(std::runtime_error("DevTools socket closed")));
                return;
            }
            s->writes.push_back({text, done});
            // A size of 1 means nothing was in flight; otherwise the running write's handler goes
            // on to this one.
            if (s->writes.size() == 1) s->writeNext();
        });
    }
    written.get();
}

std::string WebSocketCDPTransport::receive() {
    State* s = state_.get();
    std::unique_lock lock(s->mutex);
    s->changed.wait(lock, [s] { return !s->incoming.empty() || s->failed || s->closeRequested; });
    // After a failure, messages already queued are still handed out first; after close() they are
    // not.
    if (!s->incoming.empty() && !s->closeRequested) {
        std::string text = std::move(s->incoming.front());
        s->incoming.pop_front();
        return text;
    }
    throw std::runtime_error(s->failed ? s->failure : "DevTools socket closed");
}

void WebSocketCDPTransport::close() {
    State* s = state_.get();
    {
        std::lock_guard lock(s->mutex);
        // Only the first call does the work; a concurrent second one returns without waiting for
        // it.
        if (s->closeRequested) return;
        s->closeRequested = true;
    }
    s->changed.notify_all();
    if (!s->thread.joinable()) return;
    asio::post(s->io, [s] {
        if (!s->ws.is_open()) {
            s->io.stop();
            return;
        }
        s->ws.async_close(websocket::close_code::going_away, [s](beast::error_code) { s->io.stop(); });
    });
    s->thread.join();
    // Settle whatever is still queued: with the socket shut, every outstanding operation
    // completes with an error and every queued send fails.
    beast::error_code ignored;
    beast::get_lowest_layer(s->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(s->ws).socket().close(ignored);
    // A stopped context returns from run() immediately until it is restarted. The handlers then
    // run on this thread, which may touch the I/O-only fields because the I/O thread has been
    // joined.
    s->io.restart();
    s->io.run();
    s->failWrites("DevTools socket closed");
    s->fail("DevTools socket closed");
}

} // namespace movlark
