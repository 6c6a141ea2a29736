/*
 * Chooses the base URL of each vendor host and builds requests on top of it. An environment
 * variable wins only after libcurl's URL parser has taken it apart and its pieces pass the checks;
 * a rejected value falls back to the build's setting without a message. Nothing is cached between
 * calls, and keyed requests are only prepared here, with sending left to the caller.
 */
#include "Platform/ServiceEndpoints.hpp"

#include "Platform/Log.hpp"
#include "Types/VersionUtils.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace movlark::ServiceEndpoints {
namespace {

struct UrlDelete {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

// A part that the URL lacks makes curl_url_get fail, so it comes back as an empty string.
std::string part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) return {};
    // libcurl allocated this text, so curl_free must release it, even if the copy below throws.
    std::unique_ptr<char, CurlFree> owned(raw);
    return raw ? std::string(raw) : std::string();
}

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string resolve(const char* variable, const char* built) {
    if (const char* value = std::getenv(variable); value && *value && isAcceptableOverride(value))
        return withoutTrailingSlashes(value);
    return withoutTrailingSlashes(built);
}

} // namespace

bool isAcceptableOverride(std::string_view text) {
    std::unique_ptr<CURLU, UrlDelete> url(curl_url());
    if (!url) return false;
    // curl_url_set needs NUL-terminated text, which a string_view does not promise.
    const std::string owned(text);
    // No guessing of a scheme: the text must name its own.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return false;
    // Credentials in the URL would travel with every request; and "user@host" is how a
    // look-alike hides the real host.
    if (!part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty()) return false;
    if (!part(url.get(), CURLUPART_QUERY).empty() || !part(url.get(), CURLUPART_FRAGMENT).empty()) return false;
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    const std::string host = part(url.get(), CURLUPART_HOST);
    if (host.empty()) return false;
    if (scheme == "https") return true;
    // Plain http only to this machine, where nothing on the way can read or change it.
    return scheme == "http" && (host == "127.0.0.1" || host == "[::1]");
}

std::string serviceBase() { return resolve("MOVLARK_SERVICE_URL", MOVLARK_BUILD_SERVICE_URL); }
std::string websiteURL() { return resolve("MOVLARK_WEBSITE_URL", MOVLARK_BUILD_WEBSITE_URL); }
std::string docsURL() { return resolve("MOVLARK_DOCS_URL", MOVLARK_BUILD_DOCS_URL); }

std::string serviceURL(std::string_view path) { return serviceBase() + std::string(path); }

std::optional<HttpRequest> keyedRequest(std::string_view method, std::string_view path, std::string body,
                                        double timeoutSeconds) {
    const std::string key = VersionUtils::internalAPIKey();
    if (key.empty()) {
        log::warning("Movlark: service key not configured; " + std::string(method) + " " + std::string(path) +
                     " not sent");
        return std::nullopt;
    }
    HttpRequest request;
    request.method = std::string(method);
    request.url = serviceURL(path);
    // Test the body before it is moved into the request below.
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("X-API-Key", key);
    request.body = std::move(body);
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

} // namespace movlark::ServiceEndpoints
