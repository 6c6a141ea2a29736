/*
 * Checks what analytics events send to a relay over HTTP and what they leave in the local
 * analytics log, with a loopback server playing the relay. MOVLARK_SERVICE_URL leads the code to
 * that server, so it is set before an event is logged. Sending runs detached from the caller, so
 * the in-process tests wait for detached requests to end before they read what the server
 * recorded. The last test runs the developer tool as a separate process, which shares preferences
 * and the log folder with the test.
 */
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/LogFolder.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/PreferencesStore.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

TEST(EventRelay, AppSessionIsLoggedAndRelayedOncePerProcessInTheRelayFormat) {
    test::LoopbackHttpServer server;
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", server.baseURL());
    // A configured service key must still not reach the relay.
    environment.set("MOVLARK_API_KEY", "relay-must-not-see1");
    // Logging an app session depends on this switch. With it off, the developer tool test below
    // gets no client ID and a message that nothing was written.
    PreferencesStore::standard().setBoolean("analyticsEnabled", true);

    AnalyticsLogger logger;
    logger.logAppSession();
    // The repeated call must add neither a request nor a log line, so three calls lead to two
    // requests and one line.
    logger.logAppSession();
    logger.relayEvent("crash_bucketed", {}, "CLIENT");
    // Reading the requests before this wait could miss one that is still on its way.
    ASSERT_TRUE(HttpClient::waitForDetached(20s));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << "one app_session, one crash_bucketed";
    const test::RecordedRequest* session = nullptr;
    const test::RecordedRequest* bucket = nullptr;
    // Detached requests may arrive in either order, so they are told apart by name. The pointers
    // stay valid because the vector is const and outlives them.
    for (const auto& request : requests) {
        (nlohmann::json::parse(request.body)["name"] == "app_session" ? session : bucket) = &request;
    }
    ASSERT_TRUE(session && bucket);

    for (const auto* request : {session, bucket}) {
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->target, "/event");
        EXPECT_EQ(request->header("Content-Type"), "application/json");
        EXPECT_FALSE(request->header("X-API-Key")) << "the relay takes no key";
        EXPECT_FALSE(request->header("User-Agent"));
        const auto body = nlohmann::json::parse(request->body);
        ASSERT_TRUE(body.is_object());
        // The three fields are name, client_id and params; one more would make the size 4.
        EXPECT_EQ(body.size(), 3u) << request->body;
        EXPECT_TRUE(body["params"].is_object());
    }
    const auto sessionBody = nlohmann::json::parse(session->body);
    EXPECT_EQ(sessionBody["client_id"], logger.clientID());
    EXPECT_EQ(sessionBody["params"],
              (nlohmann::json{{"app_version", AppInfo::shortVersion()}, {"install_channel", "dd"}}));
    // Empty parameters still go out as an empty object, not as null.
    EXPECT_EQ(nlohmann::json::parse(bucket->body)["params"], nlohmann::json::object());
    EXPECT_EQ(nlohmann::json::parse(bucket->body)["client_id"], "CLIENT");

    const auto lines = test::splitLines(test::readFileText(LogFolder::path() / "analytics.log"));
    // relayEvent sends without logging, so crash_bucketed leaves no line here.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["event"], "app_session");
    EXPECT_EQ(nlohmann::json::parse(lines[0])["properties"], sessionBody["params"]);
}

TEST(EventRelay, ARelayThatFailsOrNeverAnswersNeitherDelaysNorLogs) {
    // A port nobody listens on, then a server that answers with an error status.
    test::LoopbackHttpServer server;
    server.respond(500, "{}");
    test::LogCapture capture;
    AnalyticsLogger logger;
    for (const std::string& base : {std::string("http://127.0.0.1:1"), server.baseURL()}) {
        SCOPED_TRACE(base);
        test::ScopedEnvironment environment;
        environment.set("MOVLARK_SERVICE_URL", base);
        const auto before = std::chrono::steady_clock::now();
        logger.relayEvent("crash_bucketed", {{"crash_bucket", "b"}}, "C");
        // The bound covers the call alone; the request itself gets up to 20 seconds in the wait
        // below.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "the caller goes on at once";
        ASSERT_TRUE(HttpClient::waitForDetached(20s));
    }
    // The first base does not lead to this server, and the 500 answer must not cause a second try,
    // which leaves one request.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(EventRelay, DevToolRelaysAppSessionOnceAndNothingWithAnalyticsOff) {
    test::LoopbackHttpServer server;
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", server.baseURL());
    const std::vector<std::string> command = {
        test::devTool().string(), "diag", "event", "app_session", "--repeat", "3"};

    auto result = test::runProgram(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "analytics off: nothing written\n");
    // With analytics off, not even the client ID may be created.
    EXPECT_FALSE(PreferencesStore::standard().contains("analyticsClientID"));

    PreferencesStore::standard().setBoolean("analyticsEnabled", true);
    result = test::runProgram(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The tool has exited by now, so its request must be complete without a waitForDetached call
    // in this process.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "app_session once per process";
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["name"], "app_session");
    // The tool stored this ID in its own process; the test reads it back from the shared
    // preferences.
    EXPECT_EQ(body["client_id"], PreferencesStore::standard().string("analyticsClientID").value_or("none"));
    EXPECT_FALSE(requests[0].header("X-API-Key"));
    EXPECT_FALSE(requests[0].header("User-Agent"));
    EXPECT_EQ(test::splitLines(test::readFileText(LogFolder::path() / "analytics.log")).size(), 1u);
}

} // namespace
} // namespace movlark
