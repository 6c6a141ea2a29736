/*
 * Drives the shared update manager against a loopback HTTP server and compares the sentence it
 * returns for four kinds of reply. Two environment variables point the manager at that server and
 * give it a key, so they are set before the first check. One running total of requests links the
 * cases: it shows that a check with a key sends one request and a check with an empty key sends
 * none.
 */
#include "Shell/UpdateManager.hpp"
#include "Platform/AppInfo.hpp"

#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// "Check for Updates…" asks the releases service and answers from what it said.
TEST(UpdateManager, UserCheckAsksForTheLatestReleaseAndAnswersFromIt) {
    test::LoopbackHttpServer server;
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", server.baseURL()).set("MOVLARK_API_KEY", "k-0123456789abcdefg");
    const std::string current = AppInfo::shortVersion();

    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string answer;
    };
    const Row rows[] = {
        {"a newer release", 200, R"({"version":"999.0.0"})", "A new version is available: 999.0.0"},
        {"this release", 200, "{\"version\":\"" + current + "\"}",
         "Movlark is up to date. (" + current + ")"},
        {"an older release", 200, R"({"version":"0.0.1"})", "Movlark is up to date. (" + current + ")"},
        {"the service fails", 500, "{}", "Couldn't check for updates. Try again later."},
    };
    std::size_t asked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.respond(row.status, row.body);
        EXPECT_EQ(UpdateManager::shared().checkForUpdates(), row.answer);
        const auto requests = server.requests();
        // The server's list keeps growing across rows, so the expected total is raised in the
        // comparison itself: 1 after the first row, 4 after the last.
        ASSERT_EQ(requests.size(), ++asked);
        EXPECT_EQ(requests.back().target, "/latest");
    }
    EXPECT_TRUE(UpdateManager::shared().started());

    // Without a service key nothing is asked, and the answer says why instead of a result.
    environment.set("MOVLARK_API_KEY", "");
    // The server could still answer, so an unchanged total means the manager did not ask.
    server.respond(200, R"({"version":"0.0.1"})");
    EXPECT_EQ(UpdateManager::shared().checkForUpdates(), "Update checks are not set up in this build.");
    EXPECT_EQ(server.requests().size(), asked);
}

} // namespace
} // namespace movlark
