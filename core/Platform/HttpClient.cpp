/*
 * Sends HTTP requests through libcurl along two paths that share one setup step and one bundle of
 * per-transfer state. The blocking path runs a transfer on the caller's thread and turns libcurl's
 * result code into a response. The detached path puts requests in a mutex-guarded queue, from
 * which a single worker thread moves them into a multi handle and drives them together. libcurl
 * keeps raw pointers into the per-transfer state, so that state must stay at one address until its
 * transfer is over.
 */
#include "Platform/HttpClient.hpp"

#include "Foundation/CurrentTask.hpp"

#include <curl/curl.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace movlark {
namespace {

// An answer body larger than this is cut: nothing of ours reads more than a small JSON object.
constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDelete {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDelete {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Everything one transfer owns while libcurl works on it.
struct Transfer {
    // Must outlive the exchange: libcurl reads the body from this string, not from a copy.
    HttpRequest request;
    std::unique_ptr<CURL, EasyDelete> easy;
    std::unique_ptr<curl_slist, SlistDelete> headers;
    std::string responseBody;
    std::function<bool()> isCancelled;
    char errorText[CURL_ERROR_SIZE] = {};
};

// Reports the full chunk as taken even when part of it is cut, because libcurl treats a smaller
// count as a write error and fails the transfer. With 8,388,600 bytes stored, a chunk of 100 has
// room for 8: those are appended and 100 is returned.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const size_t room = kMaxResponseBytes - std::min(kMaxResponseBytes, transfer->responseBody.size());
    transfer->responseBody.append(data, std::min(bytes, room));
    return bytes;
}

// A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which finish() reports as
// cancelled.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->isCancelled && transfer->isCancelled() ? 1 : 0;
}

// Sets up `transfer.easy` for its request. False when libcurl cannot even start one.
bool configure(Transfer& transfer) {
    initialiseOnce();
    transfer.easy.reset(curl_easy_init());
    CURL* easy = transfer.easy.get();
    if (!easy) return false;
    const HttpRequest& request = transfer.request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Only the web's own schemes, and never a redirect: an answer cannot send the request (and
    // the key it may carry) anywhere else.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const double seconds =
        std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0 ? request.timeoutSeconds : 60.0;
    // Rounded up because libcurl reads 0 as no timeout: 0.0004 s is 0.4 ms and becomes 1, not 0.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(seconds * 1000)));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // CURLOPT_CUSTOMREQUEST replaces only the method word: a PUT with a body is set up as a
        // POST under another name, a DELETE without one as a GET.
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }

    // Only the caller's headers: libcurl's own "Accept" and "Expect" are switched off, and it
    // sends no User-Agent unless asked to.
    curl_slist* list = nullptr;
    for (const char* suppressed : {"Accept:", "Expect:"})
        list = curl_slist_append(list, suppressed);
    transfer.headers.reset(list);
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        // On failure the old list is untouched and still owned by transfer.headers. On success the
        // result is the same head pointer, so ownership is released first; reset() alone would
        // free the list just extended.
        curl_slist* grown = curl_slist_append(transfer.headers.get(), line.c_str());
        if (!grown) return false;
        transfer.headers.release();
        transfer.headers.reset(grown);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
    return true;
}

// An HTTP error such as 404 still arrives as CURLE_OK, so it yields a status and no error text.
// After a transport failure the status stays unset and a partly received body is not passed on.
HttpResponse finish(Transfer& transfer, CURLcode code) {
    HttpResponse response;
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        response.body = std::move(transfer.responseBody);
        return response;
    }
    response.cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    response.error = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
    return response;
}

} // namespace

HttpResponse HttpClient::send(const HttpRequest& request) {
    Transfer transfer;
    transfer.request = request;
    transfer.isCancelled = [token = CurrentTask::token()] { return token.stop_requested(); };
    if (!configure(transfer)) {
        HttpResponse failed;
        failed.error = "could not start an HTTP transfer";
        return failed;
    }
    return finish(transfer, curl_easy_perform(transfer.easy.get()));
}

namespace {

struct MultiDelete {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The owned worker of the fire-and-forget requests: one thread driving a libcurl multi handle,
// so concurrent requests never wait for each other. Started on first use; stopped (in-flight
// transfers aborted) and joined by shutdown(), which the destructor runs at exit.
class DetachedWorker {
public:
    ~DetachedWorker() { shutdown(); }

    // The lock is held from the stop check to the push, so shutdown() cannot slip in between, and
    // a newly started worker first sees the queue with the request already in it.
    void enqueue(HttpRequest request) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        if (!thread_.joinable()) {
            initialiseOnce();
            multi_.reset(curl_multi_init());
            if (!multi_) return;
            thread_ = std::thread([this] { run(); });
        }
        queue_.push_back(std::move(request));
        curl_multi_wakeup(multi_.get());
    }

    // run() takes requests off the queue and counts them in active_ under one lock, so a waiter
    // cannot find a request in neither place.
    bool waitIdle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, limit, [this] { return queue_.empty() && active_ == 0; });
    }

    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            if (multi_) curl_multi_wakeup(multi_.get());
        }
        // Joined without the lock, because run() needs mutex_ to notice stopped_. enqueue() leaves
        // thread_ alone once stopped_ is set, and the multi handle goes only after the worker has
        // finished with it.
        if (thread_.joinable()) thread_.join();
        multi_.reset();
        std::lock_guard lock(mutex_);
        queue_.clear();
        active_ = 0;
        idle_.notify_all();
    }

private:
    void run() {
        // A list keeps its elements in place while others come and go; a vector could move
        // transfers that libcurl points to.
        std::list<Transfer> transfers;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopped_) break;
                while (!queue_.empty()) {
                    Transfer& transfer = transfers.emplace_back();
                    transfer.request = std::move(queue_.front());
                    queue_.pop_front();
                    const bool ready = configure(transfer);
                    if (ready) curl_easy_setopt(transfer.easy.get(), CURLOPT_PRIVATE, &transfer);
                    if (ready && curl_multi_add_handle(multi_.get(), transfer.easy.get()) == CURLM_OK) {
                        ++active_;
                    } else {
                        transfers.pop_back();
                    }
                }
            }
            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            int pending = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &pending)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* done = nullptr;
                // Read before the handle is removed, since the message does not survive removal.
                // The easy handle must also leave the multi handle before the list element that
                // owns it is destroyed.
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
                curl_multi_remove_handle(multi_.get(), message->easy_handle);
                // The answer is dropped: a fire-and-forget request reports nothing.
                transfers.remove_if([done](const Transfer& t) { return &t == done; });
                std::lock_guard lock(mutex_);
                --active_;
                if (queue_.empty() && active_ == 0) idle_.notify_all();
            }
            curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
        }
        // Transfers cut off by shutdown() are detached first; the list then cleans up their easy
        // handles on return, while the multi handle still exists.
        for (Transfer& transfer : transfers)
            curl_multi_remove_handle(multi_.get(), transfer.easy.get());
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<HttpRequest> queue_;
    int active_ = 0;
    bool stopped_ = false;
    std::unique_ptr<CURLM, MultiDelete> multi_;
    std::thread thread_;
};

DetachedWorker& detachedWorker() {
    static DetachedWorker worker;
    return worker;
}

} // namespace

void HttpClient::sendDetached(HttpRequest request) {
    detachedWorker().enqueue(std::move(request));
}

bool HttpClient::waitForDetached(std::chrono::milliseconds limit) {
    return detachedWorker().waitIdle(limit);
}

void HttpClient::shutdown() {
    detachedWorker().shutdown();
}

} // namespace movlark
