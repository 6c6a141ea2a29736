/*
 * Runs the application as child processes that take their environment from the variables set here,
 * reads back what they wrote to the trace file, and quits each one with a checked exit status.
 */
#include "AppUnderTest.hpp"

#include "TestEnvironment.hpp"
#include "TraceRecords.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace movlark::test {

using namespace std::chrono_literals;

AppUnderTest::AppUnderTest() : tracePath_(makeTempDir("trace") / "trace.jsonl") {
    environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
    environment_.set("QT_QPA_PLATFORM", "xcb");
}

AppUnderTest::~AppUnderTest() {
    for (auto& app : apps_)
        stop(*app);
}

BackgroundProcess& AppUnderTest::start(std::vector<std::string> args,
                                       const std::filesystem::path& workingDirectory) {
    args.insert(args.begin(), MOVLARK_APP_PROGRAM);
    // Goes in front of the program, giving `env -C dir program args...`; env then becomes the
    // program, so the pid signalled later is the application's own.
    if (!workingDirectory.empty())
        args.insert(args.begin(), {"/usr/bin/env", "-C", workingDirectory.string()});
    apps_.push_back(std::make_unique<BackgroundProcess>(args, true));
    return *apps_.back();
}

void AppUnderTest::stop(BackgroundProcess& app) {
    if (app.wait(0ms)) return;
    ::kill(app.pid(), SIGTERM);
    const std::optional<int> status = app.wait(20s);
    std::string errors;
    // A timeout leaves the status empty, which also differs from 0, so a hang collects its errors
    // too.
    if (status != 0)
        while (auto line = app.readErrorLine(200ms))
            errors += *line + "\n";
    EXPECT_EQ(status, 0) << errors;
}

std::vector<nlohmann::json> AppUnderTest::trace(const std::string& event) const {
    return traceRecords(tracePath_, event);
}

} // namespace movlark::test
