#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/NotificationServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Files the application does not open, given at launch or handed over by a later start, are named
// to the user with the reason, in a notice as the desktop shows it: the real movlark-app (offscreen)
// on a private session bus whose notification server (dbusmock's) logs every Notify call.
class UnopenedFilesNotice : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_unique<DBusSession>();
        ASSERT_TRUE(bus_->started());
        server_ = std::make_unique<NotificationServer>();
        ASSERT_TRUE(server_->started());
        work_ = makeTempDir("work");
        tracePath_ = makeTempDir("trace") / "trace.jsonl";
        log_ = makeTempDir("log") / "app.log";
        environment_.set("QT_QPA_PLATFORM", "offscreen");
        environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
    }
    void TearDown() override {
        if (app_) app_->terminate();
        app_.reset();
        server_.reset();
        bus_.reset();
    }

    // `movlark-app ARG…` started in the work folder.
    std::vector<std::string> command(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/env", "-C", work_.string(), MOVLARK_APP_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::string notices() const { return server_->calls(); }
    std::string logged() const { return fs::exists(log_) ? readFileText(log_) : std::string(); }
    std::vector<nlohmann::json> trace(const std::string& event) const { return traceRecords(tracePath_, event); }

    std::unique_ptr<DBusSession> bus_;
    std::unique_ptr<NotificationServer> server_;
    std::unique_ptr<BackgroundProcess> app_;
    fs::path work_;
    fs::path tracePath_;
    fs::path log_;
    ScopedEnvironment environment_;
};

TEST_F(UnopenedFilesNotice, NamesTheFilesNotOpenedAtLaunchAndWhenHandedOver) {
    GIFFixture gif{4, 4, {{0, 0, 0}, {255, 255, 255}}};
    gif.images.push_back(solidGIFImage(0, 0, 4, 4, 1));
    writeFileBytes(work_ / "anim.gif", gif.bytes());
    for (const char* name : {"start.png", "photo.png", "shot.jpg", "still.webp"})
        writeFileBytes(work_ / name, {0x89, 'P', 'N', 'G'});

    // Given at launch: the notice comes once the launch has connected to the server.
    app_ = std::make_unique<BackgroundProcess>(command({"--no-splash", "start.png"}), log_);
    ASSERT_TRUE(eventually([&] { return !trace("launch").empty(); }, 30s)) << "no launch record";
    const std::string atLaunch =
        "\"File Not Opened\" \"\u201cstart.png\u201d was not opened: only GIF images and movies open in Movlark.\"";
    EXPECT_TRUE(eventually([&] { return notices().find(atLaunch) != std::string::npos; }, 15s)) << notices();

    // Handed over by a later start, beside a GIF that opens.
    const RunResult second = runProgram(command({"photo.png", "shot.jpg", "anim.gif", "still.webp"}));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const std::string handedOver = "\"Files Not Opened\" \"\u201cphoto.png\u201d, \u201cshot.jpg\u201d and "
                                   "\u201cstill.webp\u201d were not opened: only GIF images and movies open in "
                                   "Movlark.\"";
    EXPECT_TRUE(eventually([&] { return notices().find(handedOver) != std::string::npos; }, 15s)) << notices();
    ASSERT_TRUE(eventually([&] { return trace("open").size() == 1; })) << trace("open").size();
    EXPECT_EQ(trace("open")[0]["path"], (work_ / "anim.gif").string());
    // The log keeps its line.
    EXPECT_NE(logged().find("Movlark: 3 of the items handed over name no GIF file or movie; left unopened"),
              std::string::npos)
        << logged();

    ::kill(app_->pid(), SIGTERM);
    EXPECT_EQ(app_->wait(20s), 0);
}

} // namespace
} // namespace movlark::test
