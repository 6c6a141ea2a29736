/*
 * Checks that the usage event goes out only with consent and at most once per UTC day, first by
 * direct calls and then by running the `heartbeat fire` command. Consent is the stored flag unless
 * the environment variable holds a recognised word. The flag, the client identifier and the last
 * recorded day share one JSON file under the test home, which both the direct calls and the
 * command read and write. The longer tests depend on their order, because each step starts from
 * the recorded day and request count left by the one before.
 */
#include "Updates/CLIHeartbeat.hpp"

#include "Foundation/ISO8601.hpp"
#include "UpdatesTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so pass only well-formed ISO 8601 text.
std::chrono::system_clock::time_point at(const std::string& iso) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*ISO8601::parse(iso));
}

// Reads the file directly instead of through load(), which replaces damaged content, so a test
// sees exactly what was written, absent keys included.
nlohmann::json stateFile() {
    return nlohmann::json::parse(test::readFileText(test::testHome() / ".movlark/analytics.json"));
}

TEST(CLIHeartbeatConsent, TheEnvironmentOverridesOnlyWithItsWholeWords) {
    // The second value is the forced consent; nullopt means the stored flag decides.
    const std::pair<std::optional<std::string>, std::optional<bool>> rows[] = {
        {std::nullopt, std::nullopt},
        {"1", true},
        {"YES", true},
        {"On", true},
        {"true", true},
        {"0", false},
        {"off", false},
        {"No", false},
        {"FALSE", false},
        {"maybe", std::nullopt},
        {"", std::nullopt},
        {" true", std::nullopt},
    };
    for (const auto& [value, forced] : rows) {
        SCOPED_TRACE(value.value_or("(unset)"));
        // Trying both stored flags separates an override from a fallback: "off" gives false twice,
        // while "maybe" and the untrimmed " true" give false, then true.
        for (const bool stored : {false, true})
            EXPECT_EQ(CLIHeartbeat::effectiveConsent(stored, value), forced.value_or(stored));
    }
}

TEST(CLIHeartbeatDay, IsTheUTCCalendarDay) {
    EXPECT_EQ(CLIHeartbeat::dayKey(at("2026-03-07T23:59:00Z")), "2026-03-07");
    EXPECT_EQ(CLIHeartbeat::dayKey(at("2026-03-08T00:01:00Z")), "2026-03-08");
    // 01:30 at +02:00 is 23:30 UTC on the day before, so the key is the 7th.
    EXPECT_EQ(CLIHeartbeat::dayKey(at("2026-03-08T01:30:00+02:00")), "2026-03-07");
    EXPECT_EQ(CLIHeartbeat::dayKey(at("2028-02-29T12:00:00Z")), "2028-02-29");
}

TEST(CLIHeartbeatState, ADamagedFileIsReplacedByTheDefaultState) {
    const CLIHeartbeat heartbeat;
    const std::string damaged[] = {
        R"({"enabled":true,"lastHeartbeat":"2026-01-01"})", // no clientID
        R"({"enabled":"true","clientID":"OLD"})",           // enabled as a string
        "{not json",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        test::writeText(heartbeat.stateFile(), text);
        const auto state = heartbeat.load();
        EXPECT_FALSE(state.enabled);
        EXPECT_FALSE(state.lastHeartbeat);
        // A fresh identifier in upper-case 8-4-4-4-12 form; the readable "OLD" is not carried
        // over.
        EXPECT_TRUE(
            std::regex_match(state.clientID, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
        // Comparing the whole object requires lastHeartbeat to be absent, not null. The identifier
        // on disk must be the one load() returned, or the client would get a new one on the next
        // load.
        EXPECT_EQ(stateFile(), (nlohmann::json{{"enabled", false}, {"clientID", state.clientID}}));
    }

    // setEnabled keeps the identifier and the recorded day; extra keys are ignored on reading.
    test::writeText(heartbeat.stateFile(),
                    R"({"enabled":true,"clientID":"ID","lastHeartbeat":"2026-01-01","x":1})");
    heartbeat.setEnabled(false);
    EXPECT_EQ(heartbeat.load(), (CLIHeartbeat::State{false, "ID", "2026-01-01"}));
}

class CLIHeartbeatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The key is set so that the command test can show the event leaves without it.
        environment_.set("MOVLARK_SERVICE_URL", server_.baseURL())
            .set("MOVLARK_API_KEY", "k-0123456789abcdefg");
    }
    test::LoopbackHttpServer server_;
    test::ScopedEnvironment environment_;
};

TEST_F(CLIHeartbeatTest, OneEventADayOnlyWithConsent) {
    const CLIHeartbeat heartbeat;
    EXPECT_FALSE(heartbeat.fireIfDue("1.4.2", at("2026-03-07T10:00:00Z"), {}));
    EXPECT_EQ(stateFile()["enabled"], false) << "a fresh home gets the default state";
    // A refused call must not record the day, or the first step below, at the same moment, would
    // count as already sent.
    EXPECT_FALSE(stateFile().contains("lastHeartbeat"));

    const CLIHeartbeat::Environment consent = {{"MOVLARK_ANALYTICS", "YES"}};
    struct Step {
        const char* moment;
        bool sends;
    };
    // The date decides, not the hours passed: two minutes across midnight send again, while nearly
    // 18 hours within the 8th do not.
    const Step steps[] = {
        {"2026-03-07T10:00:00Z", true},
        {"2026-03-07T23:59:00Z", false},
        {"2026-03-08T00:01:00Z", true},
        {"2026-03-08T18:00:00Z", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.moment);
        EXPECT_EQ(heartbeat.fireIfDue("1.4.2", at(step.moment), consent), step.sends);
        EXPECT_EQ(stateFile()["lastHeartbeat"], CLIHeartbeat::dayKey(at(step.moment)));
    }
    EXPECT_EQ(server_.requests().size(), 2u);

    // A recorded day in the future still counts as "not today".
    heartbeat.recordHeartbeat("2030-01-01");
    // The recorded day is tested for being different, not earlier. With an "earlier than" test,
    // 2030-01-01 would silence the event until that date.
    EXPECT_TRUE(heartbeat.fireIfDue("1.4.2", at("2026-03-09T08:00:00Z"), consent));
    EXPECT_EQ(heartbeat.load().lastHeartbeat, "2026-03-09");
    // Refused by the environment although the file says yes.
    heartbeat.setEnabled(true);
    // The 10th has not been recorded, so only the environment's "off" can refuse this call. The
    // count stays at three: two from the steps and one on the 9th.
    EXPECT_FALSE(heartbeat.fireIfDue("1.4.2", at("2026-03-10T08:00:00Z"), {{"MOVLARK_ANALYTICS", "off"}}));
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(CLIHeartbeatTest, TheCommandSendsTheCliSessionWithoutTheKeyAndRecordsTheUTCDay) {
    auto run = test::runDev({"heartbeat", "fire", "--version", "1.4.2", "--now", "2026-03-07T23:59:00Z"});
    EXPECT_EQ(run.out, "not sent\n") << run.err;
    EXPECT_EQ(stateFile()["enabled"], false);
    EXPECT_TRUE(server_.requests().empty());

    environment_.set("MOVLARK_ANALYTICS", "YES");
    run = test::runDev({"heartbeat", "fire", "--version", "1.4.2", "--now", "2026-03-07T23:59:00Z"});
    EXPECT_EQ(run.out, "sent\n") << run.err;
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/event");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].header("X-API-Key"));
    const auto body = nlohmann::json::parse(requests[0].body);
    // Equality on the whole body means that an additional field fails the test too.
    EXPECT_EQ(body, (nlohmann::json{{"name", "app_session"},
                                    {"client_id", stateFile()["clientID"]},
                                    {"params", {{"app_version", "1.4.2"}, {"install_channel", "cli"}}}}));
    EXPECT_EQ(stateFile()["lastHeartbeat"], "2026-03-07");

    run = test::runDev({"heartbeat", "fire", "--version", "1.4.2", "--now", "2026-03-07T23:59:30Z"});
    EXPECT_EQ(run.out, "not sent\n");
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST(CLIHeartbeatRelay, AStalledRelayHoldsTheCallerForItsThreeSecondsOnly) {
    test::SilentServer silent;
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", silent.baseURL()).set("MOVLARK_ANALYTICS", "1");
    // The steady clock keeps the measurement independent of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const auto run = test::runDev({"heartbeat", "fire", "--version", "1.4.2"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A send that fails is not a failure of the command.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The lower bound shows that the tool really waited for the relay and did not skip the send;
    // it leaves 100 ms of slack under three seconds.
    EXPECT_GE(elapsed, 2900ms);
    // The relay never answers, so only the send's own limit ends the wait; the margin is for
    // starting the tool, which takes seconds in a sanitizer build on a busy machine.
    EXPECT_LT(elapsed, 20s);
    // Recording the day despite the failure means that later runs that day are not due, so a dead
    // relay delays the user once a day, not on each run.
    EXPECT_EQ(stateFile()["lastHeartbeat"], CLIHeartbeat::dayKey(std::chrono::system_clock::now()))
        << "the day stays recorded after a failed send";
}

} // namespace
} // namespace movlark
