#pragma once

#include "Platform/HttpClient.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace movlark::ServiceEndpoints {

// The vendor's hosts. Each is the build's setting (CMake MOVLARK_SERVICE_URL, MOVLARK_WEBSITE_URL,
// MOVLARK_DOCS_URL), overridden by the environment variable of the same name when that holds an
// acceptable URL: https to any host, or plain http to the loopback addresses 127.0.0.1 and [::1]
// only (local test servers). Anything else in the environment is ignored. Read on every call;
// no trailing slash.
std::string serviceBase();
std::string websiteURL();
std::string docsURL();

// serviceBase() + `path` ("/event", "/feedback", "/latest", "/download/sha256").
std::string serviceURL(std::string_view path);

// Whether `url` may replace a built-in host (see above): a parsable absolute URL without user
// information, https, or http to 127.0.0.1 or [::1].
bool isAcceptableOverride(std::string_view url);

// A request to the vendor's service that must carry the internal API key in "X-API-Key"
// (feedback, releases): `method` to serviceURL(path) with "Content-Type: application/json" when
// `body` is not empty, the key header and `timeoutSeconds`. When no key is configured
// (VersionUtils::internalAPIKey() empty) nothing may be sent: logs
// "Movlark: service key not configured; <METHOD> <path> not sent" and returns none, which the
// caller treats as a request it could not prepare. The key itself is never logged.
std::optional<HttpRequest> keyedRequest(std::string_view method, std::string_view path, std::string body,
                                        double timeoutSeconds = 60);

} // namespace movlark::ServiceEndpoints
