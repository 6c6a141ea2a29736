#include "Foundation/JSONReader.hpp"
#include "Platform/TempFolder.hpp"
#include "Driving/ChromeLauncher.hpp"
#include "Driving/DemoDriverError.hpp"

#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DemoDriverError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

std::vector<std::filesystem::path> profiles() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder::privateFolder()))
        if (entry.path().filename().string().starts_with("movlark-chrome-")) found.push_back(entry.path());
    return found;
}

// An executable shell script in the test's folder.
std::filesystem::path script(const std::string& name, const std::string& body) {
    std::filesystem::path path = test::makeTempDir("bin") / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(ChromeLauncher, ArgumentsForEveryUser) {
    const std::vector<std::string> common = {
        "/usr/bin/chromium", "--remote-debugging-port=0", "--user-data-dir=/p/movlark-chrome-abc", "--no-first-run",
        "--no-default-browser-check", "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding",
        "--hide-crash-restore-bubble", "--no-restore-session-state", "--new-window",
        "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic"};
    struct Row {
        bool headless, asRoot;
        std::vector<std::string> extra;
    };
    for (const Row& row : {Row{false, false, {}}, Row{true, false, {"--headless=new"}},
                           Row{false, true, {"--no-sandbox", "--test-type"}},
                           Row{true, true, {"--no-sandbox", "--test-type", "--headless=new"}}}) {
        SCOPED_TRACE(std::to_string(row.headless) + std::to_string(row.asRoot));
        std::vector<std::string> expected = common;
        expected.insert(expected.end(), row.extra.begin(), row.extra.end());
        expected.push_back("--");
        expected.push_back("--evil-switch=1"); // a URL can never become a switch
        EXPECT_EQ(ChromeLauncher::arguments("/usr/bin/chromium", 0, "/p/movlark-chrome-abc", "--evil-switch=1",
                                            row.headless, row.asRoot),
                  expected);
    }
}

TEST(ChromeLauncher, ChoosesTheFirstPageOnOurOwnEndpoint) {
    const std::string page1 = R"({"type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:4000/devtools/page/AB12"})";
    const std::string page2 = R"({"type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:4000/devtools/page/CD34"})";
    struct Row {
        std::string list;
        std::string expected; // the URL, or the failure's description
    };
    const std::vector<Row> rows = {
        {"[" + page1 + "," + page2 + "]", "ws://127.0.0.1:4000/devtools/page/AB12"},
        {R"([{"type":"browser_ui","webSocketDebuggerUrl":"ws://127.0.0.1:4000/devtools/page/X"},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        {R"([{"type":"Page","webSocketDebuggerUrl":"ws://127.0.0.1:4000/devtools/page/X"},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        {R"([{"type":"page"},{"type":"page","webSocketDebuggerUrl":5},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        // Another host, another port, another kind of target, a path that goes elsewhere.
        {R"([{"type":"page","webSocketDebuggerUrl":"ws://evil.example:4000/devtools/page/X"},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        {R"([{"type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/X"},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        {R"([{"type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:4000/devtools/browser/X"},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        {R"([{"type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:4000/devtools/page/../../x"},)" + page2 + "]",
         "ws://127.0.0.1:4000/devtools/page/CD34"},
        {R"([{"type":"page"},{"type":"page"}])", "Element not found: no debuggable page target"},
        {"[]", "Element not found: no debuggable page target"},
        {R"({"type":"page"})", "Action failed: Malformed /json/list response"},
        {R"([1,)" + page1 + "]", "Action failed: Malformed /json/list response"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        std::string got;
        try {
            got = ChromeLauncher::firstPageWebSocketURL(row.list, 4000);
        } catch (const DemoDriverError& error) {
            got = error.description();
        }
        EXPECT_EQ(got, row.expected);
    }
    EXPECT_THROW(ChromeLauncher::firstPageWebSocketURL("not json", 4000), JSONReadError);
}

TEST(ChromeLauncher, FindsTheBrowserOnlyWhereItIsAsked) {
    std::filesystem::path fake = script("chromium", "exit 0");
    test::ScopedEnvironment environment;
    environment.set("PATH", fake.parent_path().string()).set("MOVLARK_CHROMIUM", std::nullopt);
    EXPECT_EQ(ChromeLauncher::browserProgram(), fake.string());
    environment.set("MOVLARK_CHROMIUM", (fake.parent_path() / "missing").string());
    EXPECT_EQ(ChromeLauncher::browserProgram(), ""); // only it, no fallback
    EXPECT_EQ(failureOf([] { ChromeLauncher::system().launch(0, "about:blank"); }),
              "Action failed: Google Chrome is not installed");
    environment.set("MOVLARK_CHROMIUM", std::nullopt).set("PATH", "/nonexistent");
    EXPECT_EQ(ChromeLauncher::browserProgram(), "");
    EXPECT_TRUE(profiles().empty());
}

TEST(ChromeLauncher, RefusesABusyPortWithoutTouchingIt) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    std::filesystem::path fake = script("chromium", "exit 0");
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_CHROMIUM", fake.string());
    EXPECT_TRUE(ChromeLauncher::portInUse(port));
    EXPECT_EQ(failureOf([&] { ChromeLauncher::system().launch(port, "about:blank"); }),
              "Action failed: DevTools port " + std::to_string(port) + " is already in use");
    // Nobody connected to the listener.
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    ::close(listener);
    EXPECT_FALSE(ChromeLauncher::portInUse(port));
    EXPECT_TRUE(profiles().empty());
}

// A loopback port that was free a moment ago.
int freeLoopbackPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// A stand-in browser: after `before` (shell lines), it serves one page target on the port of its
// --remote-debugging-port argument.
std::filesystem::path fakeDevToolsBrowser(const std::string& before = {}) {
    const std::filesystem::path server = test::makeTempDir("py") / "devtools.py";
    std::ofstream(server) << R"py(
import http.server, sys
port = int([a for a in sys.argv if a.startswith("--remote-debugging-port=")][0].split("=")[1])
body = ('[{"type": "page", "webSocketDebuggerUrl": "ws://127.0.0.1:%d/devtools/page/AB12"}]' % port).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
)py";
    return script("chromium", before + "exec /usr/bin/python3 " + server.string() + " \"$@\"");
}

// A browser told its port writes no DevToolsActivePort file (only a browser that picks one does):
// the launcher asks the port it gave.
TEST(ChromeLauncher, AFixedPortIsAskedDirectly) {
    const int port = freeLoopbackPort();
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_CHROMIUM", fakeDevToolsBrowser().string());
    ChromeLauncher::Session session = ChromeLauncher::system().launch(port, "about:blank");
    EXPECT_EQ(session.webSocketURL(), "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/AB12");
    EXPECT_EQ(session.port(), port);
    session.end();
    EXPECT_FALSE(ChromeLauncher::portInUse(port));
    EXPECT_TRUE(profiles().empty());
}

// A cold start on a slow or busy machine: the browser keeps working for longer than a short fixed
// wait would allow before it lists its page, and is waited for.
TEST(ChromeLauncher, ABrowserThatKeepsWorkingIsWaitedForPastTenSeconds) {
    const int port = freeLoopbackPort();
    test::ScopedEnvironment environment;
    // Busy the way a starting browser is: it keeps using processor time (its helpers' included).
    environment.set("MOVLARK_CHROMIUM", fakeDevToolsBrowser("end=$(($(date +%s) + 14))\n"
                                                            "while [ \"$(date +%s)\" -lt \"$end\" ]; do\n"
                                                            "  i=0; while [ $i -lt 200 ]; do i=$((i+1)); done\n"
                                                            "  sleep 0.1\n"
                                                            "done\n")
                                            .string());
    const auto start = std::chrono::steady_clock::now();
    ChromeLauncher::Session session = ChromeLauncher::system().launch(port, "about:blank");
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 12);
    EXPECT_EQ(session.webSocketURL(), "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/AB12");
    session.end();
    EXPECT_FALSE(ChromeLauncher::portInUse(port));
    EXPECT_TRUE(profiles().empty());
}

// Two browsers started at once for the same port both find it free; the one that loses the
// bind listens elsewhere while the port lists the other's pages. Its caller is told the port is
// taken, never handed a page of a browser that is not its own (whose end would cut it off).
TEST(ChromeLauncher, APortTakenByAnotherProgramMeanwhileIsRefused) {
    const int port = freeLoopbackPort();
    const std::filesystem::path other = test::makeTempDir("other");
    const std::filesystem::path otherPID = other / "pid";
    // The other program serves a page list on the port from a session of its own (not the
    // browser's group, nor descended from it); the browser itself never listens.
    const std::filesystem::path otherServer = fakeDevToolsBrowser();
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_CHROMIUM",
                    script("chromium", "(setsid /bin/sh -c 'echo $$ > " + otherPID.string() + "; exec " +
                                           otherServer.string() + " \"$@\"' other \"$@\" &)\n"
                                           "exec sleep 120")
                        .string());
    test::LogCapture log;
    EXPECT_EQ(failureOf([&] { ChromeLauncher::system().launch(port, "about:blank"); }),
              "Action failed: DevTools port " + std::to_string(port) + " is already in use");
    EXPECT_TRUE(log.containsSubstring("another program took DevTools port " + std::to_string(port)))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(profiles().empty());
    pid_t pid = 0;
    std::ifstream(otherPID) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0); // the other program was left alone
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(test::eventually([&] { return !ChromeLauncher::portInUse(port); }));
}

TEST(ChromeLauncher, ABrowserThatExitsFailsAtOnceAndLeavesNoProfile) {
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_CHROMIUM", script("chromium", "exit 3").string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([] { ChromeLauncher::system().launch(0, "about:blank"); }),
              "Action failed: Chrome exited before exposing a debuggable page on port 0");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
    EXPECT_TRUE(profiles().empty());
}

TEST(ChromeLauncher, ABrowserThatNeverListensIsEndedAfterTheWait) {
    const std::filesystem::path pidFile = test::makeTempDir("pid") / "pid";
    // It records its pid and the profile it was given, starts a helper in its group, and sleeps.
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_CHROMIUM",
                    script("chromium", "echo $$ > " + pidFile.string() + "; sleep 120 & exec sleep 120").string());
    const auto start = std::chrono::steady_clock::now();
    test::LogCapture log;
    EXPECT_EQ(failureOf([] { ChromeLauncher::system().launch(0, "about:blank"); }),
              "Action failed: Chrome did not expose a debuggable page on port 0");
    // It used no processor time, so it counts as hung after ten seconds of that, long before the
    // whole wait is over; the log says why it was given up.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 9.5);
    EXPECT_LT(elapsed, 20);
    EXPECT_TRUE(log.containsSubstring("it stopped working without listing a page (it had not opened its DevTools "
                                      "port)"))
        << ::testing::PrintToString(log.lines());
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
    // Its whole group (what the group started is reaped by init, a moment later).
    EXPECT_TRUE(test::eventually([&] { return ::kill(-pid, 0) != 0; }));
    EXPECT_TRUE(profiles().empty());
}

TEST(ChromeLauncher, DroppingASessionEndsItsGroupAndRemovesItsProfile) {
    std::filesystem::path profile = test::makeTempDir("movlark-chrome-x");
    std::ofstream(profile / "file") << "x";
    ProcessRunner::Child child = ProcessRunner::start({"/bin/sh", "-c", "sleep 120 & exec sleep 120"});
    const pid_t pid = child.pid();
    {
        ChromeLauncher::Session session("ws://127.0.0.1:1/devtools/page/A", 1, profile, std::move(child));
        EXPECT_EQ(session.pid(), pid);
        ChromeLauncher::Session moved = std::move(session);
        { ChromeLauncher::Session gone = std::move(session); } // an emptied session owns nothing
        EXPECT_TRUE(std::filesystem::exists(profile / "file"));
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_TRUE(test::eventually([&] { return ::kill(-pid, 0) != 0; }));
    EXPECT_FALSE(std::filesystem::exists(profile));
}

} // namespace
} // namespace movlark
