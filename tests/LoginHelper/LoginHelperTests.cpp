#include "Platform/TempFolder.hpp"

#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The helper finds the application beside itself (through /proc/self/exe, which resolves links),
// so each test runs a copy of it in a folder of its own next to a stand-in "movlark-app".
fs::path installHelper(const std::string& folderName, const std::optional<std::string>& standIn) {
    const fs::path folder = test::makeTempDir(folderName);
    fs::copy_file(MOVLARK_LOGIN_HELPER_TOOL, folder / "movlark-login-helper");
    if (standIn) {
        std::ofstream(folder / "movlark-app") << *standIn;
        fs::permissions(folder / "movlark-app", fs::perms::owner_all);
    }
    return folder / "movlark-login-helper";
}

// The stand-ins write what they saw as JSON to $STANDIN_RECORD ("pid" at least).
std::string recordingShell(const std::string& rest) {
    return "#!/bin/sh\nprintf '{\"pid\": %s}' $$ > \"$STANDIN_RECORD\"\n" + rest;
}

// Listens on $STANDIN_SOCKET a moment after it starts, like an application coming up, and stays
// until it is stopped (a minute at most).
std::string listeningStandIn() {
    const fs::path python = test::requireProgram("python3", "python3");
    return "#!" + python.string() + R"(
import json, os, socket, sys, time
record = {"pid": os.getpid(), "args": sys.argv[1:], "sid": os.getsid(0),
          "stdio": [os.readlink("/proc/self/fd/%d" % fd) for fd in range(3)]}
with open(os.environ["STANDIN_RECORD"] + ".part", "w") as f:
    json.dump(record, f)
os.rename(os.environ["STANDIN_RECORD"] + ".part", os.environ["STANDIN_RECORD"])
time.sleep(0.3)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(os.environ["STANDIN_SOCKET"])
server.listen(8)
time.sleep(60)
)";
}

// Points the stand-in at its record and socket, and stops whatever stand-in is still running at
// the end (it lives in a session of its own and would outlast the test).
class StandIn {
public:
    StandIn() : record_(test::testHome() / "stand-in.json") {
        environment_.set("STANDIN_RECORD", record_.string());
    }
    ~StandIn() {
        if (const auto seen = record()) ::kill((*seen)["pid"].get<pid_t>(), SIGKILL);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    void listenAt(const fs::path& socket) { environment_.set("STANDIN_SOCKET", socket.string()); }

    std::optional<nlohmann::json> record() const {
        const std::string text = test::readFileText(record_);
        if (text.empty()) return std::nullopt;
        return nlohmann::json::parse(text);
    }

private:
    test::ScopedEnvironment environment_;
    fs::path record_;
};

// A listening socket of ours, as the running application has; closing it without removing the
// file leaves a stale socket behind.
class Listener {
public:
    explicit Listener(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        EXPECT_EQ(::listen(fd_, 8), 0);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The helper waits up to 30 s for the application to answer. Returning well within half of that
// shows it did not wait the timeout out, while leaving a loaded machine room to start a Python
// stand-in (over 5 s has been seen beside a parallel test run).
constexpr double kWellBeforeTheTimeout = 15.0;

TEST(LoginHelper, LeavesARunningApplicationAlone) {
    struct Row {
        const char* name;
        bool runtimeFolder;
    };
    const Row rows[] = {{"socket in the runtime folder", true},
                        {"no runtime folder: the private folder", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedEnvironment environment;
        if (!row.runtimeFolder) environment.set("XDG_RUNTIME_DIR", std::nullopt);
        StandIn standIn;
        const fs::path helper = installHelper(std::string("running-") + (row.runtimeFolder ? "1" : "2"),
                                              recordingShell("exit 0\n"));
        Listener application(TempFolder::socketFolder() / "app.socket");

        const auto start = Clock::now();
        const auto result = test::runProgram({helper.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_LT(secondsSince(start), kWellBeforeTheTimeout);
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(standIn.record()) << "the application was started again";
    }
}

TEST(LoginHelper, StartsTheApplicationQuietlyWithTheLoginURLAndWaitsForItToAnswer) {
    StandIn standIn;
    standIn.listenAt(TempFolder::socketFolder() / "app.socket");
    const fs::path helper = installHelper("not-running", listeningStandIn());

    const auto start = Clock::now();
    const auto result = test::runProgram({helper.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_LT(secondsSince(start), kWellBeforeTheTimeout);
    EXPECT_EQ(result.err, "");
    const auto seen = standIn.record();
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["args"], nlohmann::json::array({"movlark://login-launch"}));
    EXPECT_EQ((*seen)["sid"], (*seen)["pid"]) << "not in a session of its own";
    EXPECT_EQ((*seen)["stdio"], nlohmann::json::array({"/dev/null", "/dev/null", "/dev/null"}));
}

// Only a socket in a folder that is ours alone, with our application listening, counts as the
// running application; otherwise the helper starts it (here a stand-in that fails, to tell).
TEST(LoginHelper, TrustsNoSocketOutsideAPrivateFolder) {
    struct Row {
        const char* name;
        std::function<std::unique_ptr<Listener>(const fs::path& runtime)> prepare;
    };
    const Row rows[] = {
        {"folder open to others",
         [](const fs::path& runtime) {
             fs::create_directory(runtime / "movlark");
             fs::permissions(runtime / "movlark", fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec | fs::perms::others_read |
                                                      fs::perms::others_exec);
             return std::make_unique<Listener>(runtime / "movlark/app.socket");
         }},
        {"folder is a link to a private folder",
         [](const fs::path& runtime) {
             const fs::path elsewhere = runtime / "elsewhere";
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, runtime / "movlark");
             return std::make_unique<Listener>(elsewhere / "app.socket");
         }},
        {"stale socket, nobody listening",
         [](const fs::path& runtime) {
             fs::create_directory(runtime / "movlark");
             fs::permissions(runtime / "movlark", fs::perms::owner_all);
             auto stale = std::make_unique<Listener>(runtime / "movlark/app.socket");
             stale->close();
             return stale;
         }},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path runtime = test::makeTempDir("runtime-" + std::to_string(++index));
        test::ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", runtime.string());
        const auto listener = row.prepare(runtime);
        const fs::path helper = installHelper("untrusted-" + std::to_string(index), "#!/bin/sh\nexit 3\n");

        const auto result = test::runProgram({helper.string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "MovlarkLoginHelper: failed to launch " +
                                  (helper.parent_path() / "movlark-app").string() +
                                  ": exited with status 3\n");
    }
}

// The line names the application's path as it is, `%` included, and says why.
TEST(LoginHelper, ReportsAnApplicationThatCannotStartOrEndsBeforeAnswering) {
    struct Row {
        const char* name;
        std::optional<std::string> standIn;
        std::string reason;
    };
    const Row rows[] = {
        {"no application beside the helper", std::nullopt, "No such file or directory"},
        {"not a program",
         std::string("\x7F"
                     "ELF garbage"),
         "Exec format error"},
        {"ends with a failure", "#!/bin/sh\nexit 3\n", "exited with status 3"},
        {"ends without ever answering", "#!/bin/sh\nexit 0\n", "exited with status 0"},
        {"killed", "#!/bin/sh\nkill -9 $$\n", "terminated by signal 9"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path helper = installHelper("app 100%s %n " + std::to_string(++index), row.standIn);

        const auto start = Clock::now();
        const auto result = test::runProgram({helper.string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "MovlarkLoginHelper: failed to launch " +
                                  (helper.parent_path() / "movlark-app").string() + ": " + row.reason + "\n");
        EXPECT_LT(secondsSince(start), kWellBeforeTheTimeout);
    }
}

// Takes the full 30 seconds.
TEST(LoginHelper, GivesUpOnAnApplicationThatNeverAnswersAfterThirtySeconds) {
    StandIn standIn;
    const fs::path helper = installHelper("never-answers", recordingShell("exec sleep 60\n"));

    const auto start = Clock::now();
    const auto result = test::runProgram({helper.string()});
    const double elapsed = secondsSince(start);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "MovlarkLoginHelper: launch did not complete within 30s\n");
    EXPECT_GE(elapsed, 30.0);
    EXPECT_LT(elapsed, 40.0) << "the helper should give up at 30 s, long before the stand-in's minute";
    const auto seen = standIn.record();
    ASSERT_TRUE(seen);
    EXPECT_EQ(::kill((*seen)["pid"].get<pid_t>(), 0), 0) << "the application's start was stopped";
}

} // namespace
} // namespace movlark
