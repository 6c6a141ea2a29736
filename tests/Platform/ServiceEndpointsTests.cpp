#include "Platform/ServiceEndpoints.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(ServiceEndpoints, OnlyHttpsOrLoopbackHttpMayReplaceAHost) {
    const struct {
        const char* url;
        bool accepted;
    } rows[] = {
        {"https://staging.example.org", true},
        {"https://staging.example.org:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:9000", true},
        {"http://example.org", false},
        {"http://localhost:8080", false},
        {"http://127.0.0.1.example.org", false},
        {"http://127.0.0.1@example.org", false},
        {"https://user:secret@example.org", false},
        {"https://example.org/?redirect=x", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1:8080", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(ServiceEndpoints::isAcceptableOverride(row.url), row.accepted);
    }
}

TEST(ServiceEndpoints, EnvironmentOverridesTheBuiltInHostsOnlyWhenAcceptable) {
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", std::nullopt)
        .set("MOVLARK_WEBSITE_URL", std::nullopt)
        .set("MOVLARK_DOCS_URL", std::nullopt);
    const std::string builtIn = ServiceEndpoints::serviceBase();
    EXPECT_EQ(builtIn.rfind("https://", 0), 0u);
    EXPECT_EQ(ServiceEndpoints::serviceURL("/event"), builtIn + "/event");

    environment.set("MOVLARK_SERVICE_URL", "http://127.0.0.1:4321/");
    EXPECT_EQ(ServiceEndpoints::serviceURL("/feedback"), "http://127.0.0.1:4321/feedback");
    environment.set("MOVLARK_SERVICE_URL", "http://example.org");
    EXPECT_EQ(ServiceEndpoints::serviceBase(), builtIn) << "plain http elsewhere is ignored";

    environment.set("MOVLARK_DOCS_URL", "https://docs.example.org");
    EXPECT_EQ(ServiceEndpoints::docsURL(), "https://docs.example.org");
    EXPECT_EQ(ServiceEndpoints::websiteURL().rfind("https://", 0), 0u);
}

TEST(ServiceEndpoints, AKeyedRequestWithoutAKeyIsNotPreparedAndTheKeyIsNeverLogged) {
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", "http://127.0.0.1:4321");
    test::LogCapture capture;

    environment.set("MOVLARK_API_KEY", std::nullopt);
    if (ServiceEndpoints::keyedRequest("GET", "/latest", {}))
        GTEST_SKIP() << "this build has a service key compiled in";
    EXPECT_TRUE(capture.contains("Movlark: service key not configured; GET /latest not sent"));

    environment.set("MOVLARK_API_KEY", "k3y-Abc_0123456789z");
    const auto request = ServiceEndpoints::keyedRequest("POST", "/feedback", R"({"x":"y"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "http://127.0.0.1:4321/feedback");
    EXPECT_EQ(request->headers,
              (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                                {"X-API-Key", "k3y-Abc_0123456789z"}}));
    EXPECT_FALSE(capture.containsSubstring("k3y-Abc_0123456789z"));
}

} // namespace
} // namespace movlark
