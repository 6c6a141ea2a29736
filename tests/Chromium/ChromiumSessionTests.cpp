/*
 * Starts real headless browsers through ChromiumSession and checks what their DevTools HTTP
 * endpoints, ports and profile folders report.
 */
#include "support/ChromiumSession.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// The browser every DevTools test drives: it must come up headless on loopback with a fresh
// profile and list the page it opened.
TEST(ChromiumSession, ServesDevToolsOnLoopbackWithAFreshProfile) {
    ChromiumSession browser;
    ASSERT_TRUE(browser.started());

    // With exceptions turned off, a reply that is not JSON parses to a discarded value, which
    // fails the is_object check instead of throwing.
    nlohmann::json version = nlohmann::json::parse(browser.get("/json/version"), nullptr, false);
    ASSERT_TRUE(version.is_object()) << "no JSON from /json/version";
    EXPECT_NE(version.value("Browser", "").find("Chrome"), std::string::npos) << version.dump();
    // Searching back from position 0 matches only at the very start, and the closing slash keeps
    // port 922 from matching 9222.
    EXPECT_EQ(version.value("webSocketDebuggerUrl", "")
                  .rfind("ws://127.0.0.1:" + std::to_string(browser.port()) + "/", 0),
              0u)
        << version.dump();

    nlohmann::json targets = nlohmann::json::parse(browser.get("/json/list"), nullptr, false);
    ASSERT_TRUE(targets.is_array());
    bool blankPage = false;
    for (const auto& target : targets)
        blankPage =
            blankPage || (target.value("type", "") == "page" && target.value("url", "") == "about:blank");
    EXPECT_TRUE(blankPage) << targets.dump();

    EXPECT_EQ(browser.profile().string().rfind(testHome().string() + "/", 0), 0u)
        << "the profile must live in the test's own home: " << browser.profile();
}

TEST(ChromiumSession, TwoBrowsersGetTheirOwnPorts) {
    ChromiumSession first;
    ChromiumSession second;
    // Both sessions stay in scope together, so the second browser has to come up beside the first.
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_NE(first.port(), second.port());
    EXPECT_NE(first.profile(), second.profile());
}

} // namespace
} // namespace movlark::test
