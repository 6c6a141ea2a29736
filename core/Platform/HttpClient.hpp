#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movlark {

// One HTTP request. Only the headers given here are sent (libcurl adds no User-Agent and no
// Accept of its own); redirects are never followed.
struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole exchange, connection included. Not finite or ≤ 0: 60 s.
    double timeoutSeconds = 60;
};

struct HttpResponse {
    // The HTTP status; none when the exchange failed (see `error`).
    std::optional<long> status;
    // The transport failure in libcurl's words; empty on an answer of any status.
    std::string error;
    std::string body;
    bool cancelled = false;
};

// The application's URL session on libcurl. Request headers and bodies are never logged (they
// may carry the service key).
class HttpClient {
public:
    // Blocking exchange on the calling thread. Cancelled through the current task
    // (CurrentTask): the transfer is aborted and the result says `cancelled`. Never throws for
    // network trouble; the result carries it.
    static HttpResponse send(const HttpRequest& request);

    // Fire-and-forget: queues the request for the shared client's owned worker and returns at
    // once. Requests run concurrently on that worker (two back to back never wait for each
    // other); their answers are dropped. At exit the shared client aborts what is still in
    // flight and joins its worker.
    static void sendDetached(HttpRequest request);

    // Waits until every detached request has ended, up to `limit`; true when none is left.
    // For short-lived programs (the developer tool) that should not abandon their requests.
    static bool waitForDetached(std::chrono::milliseconds limit);

    // Aborts every detached request still queued or in flight and joins the worker. Later
    // sendDetached() calls are dropped. Runs by itself at exit; idempotent.
    static void shutdown();
};

} // namespace movlark
