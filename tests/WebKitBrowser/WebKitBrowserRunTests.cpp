// A demo script driving the desktop's WebKit browser (GNOME Web) through `movlark run`: a private
// X server with a window manager, a private accessibility bus, a page served from loopback, and
// the GIF that comes out.
#include "Decoding/GIFDecoder.hpp"
#include "Platform/ProcessStat.hpp"

#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A blue page whose button turns the status line into a green "Done" and tells the server; what
// is typed into the field goes to the server too.
const char* const kProbePage = R"PAGE(<!doctype html><html><head><meta charset="utf-8"><title>Probe Page</title>
<style>body{font:24px sans-serif;margin:40px;background:#2050c0;color:#fff}
#status{padding:30px} .done{background:#10c020}</style></head>
<body><h1>Hello Probe</h1><p id="status">Waiting</p><p id="where"></p>
<button onclick="var s=document.getElementById('status');s.textContent='Done';s.className='done';fetch('/clicked')">Go</button>
<input id="name" aria-label="name" oninput="fetch('/typed?v='+encodeURIComponent(this.value))">
<script>document.getElementById('where').textContent='At '+location.pathname;</script>
</body></html>)PAGE";

// The processes whose parent is this one and that still run (not zombies).
std::set<pid_t> liveChildren() {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        // A process that ends meanwhile fails the read (a stream would throw): it is not a child.
        const std::optional<std::string> stat = readProcessStat(pid);
        if (!stat) continue;
        const std::string& text = *stat;
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != 'Z') children.insert(pid);
    }
    ::closedir(proc);
    return children;
}

// "PID (NAME) STATE PARENT GROUP SESSION: COMMAND LINE" of each, for a failure message (a
// process that is ending has no command line left, but its name and state stay readable).
std::string described(const std::set<pid_t>& processes) {
    std::string text;
    for (pid_t pid : processes) {
        std::string line;
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
        line.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::replace(line.begin(), line.end(), '\0', ' ');
        std::string stat = readProcessStat(pid).value_or(std::to_string(pid) + " (ended)");
        // Up to the session: pid, name, state, parent, group, session.
        std::istringstream fields(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
        std::string state, parent, group, session;
        fields >> state >> parent >> group >> session;
        stat = stat.substr(0, std::min(stat.size(), stat.rfind(')') + 1)) + " " + state + " " + parent + " " +
               group + " " + session;
        text += stat + ": " + line + "\n";
    }
    return text;
}

struct PageColours {
    int blue = 0;  // the page's background
    int green = 0; // the status line once the button was pressed
};

PageColours pageColours(const Image& picture) {
    PageColours found;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::array<uint8_t, 4> p = picture.pixelBGRA(x, y); // B, G, R, A
            if (p[0] > 150 && p[1] > 40 && p[1] < 120 && p[2] < 80) ++found.blue;
            if (p[1] > 150 && p[0] < 90 && p[2] < 90) ++found.green;
        }
    return found;
}

// A display with a window manager, an accessibility bus, the page on loopback; this process
// adopts every orphan of the runs, so that a browser process the run leaves behind is seen.
class WebKitBrowserRun : public XvfbTest {
protected:
    void SetUp() override {
        requireProgram("epiphany", "epiphany-browser");
        XvfbTest::SetUp();
        atspi = std::make_unique<AtspiSession>();
        ASSERT_TRUE(atspi->started());
        server.respond(200, kProbePage, {{"Content-Type", "text/html; charset=utf-8"}});
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        before = liveChildren();
        folder = makeTempDir("webkit");
    }
    void TearDown() override {
        atspi.reset();
        XvfbTest::TearDown();
    }

    RunResult run(const std::string& script) {
        const std::filesystem::path path = folder / "demo.mvlk";
        std::ofstream(path) << script;
        return runProgram({MOVLARK_HOST_TOOL, "run", path.string()});
    }
    std::vector<std::string> requested() const {
        std::vector<std::string> targets;
        for (const RecordedRequest& request : server.requests()) targets.push_back(request.target);
        return targets;
    }
    bool requestedTarget(const std::string& target) const {
        return eventually([&] {
            const std::vector<std::string> targets = requested();
            return std::find(targets.begin(), targets.end(), target) != targets.end();
        });
    }
    // Orphans that ended are reaped; what still runs and was not there before the run is left.
    // Described as they were at the last look: one that ends just after it would show no more.
    std::string leftBehind() {
        std::string left;
        eventually(
            [&] {
                while (::waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                std::set<pid_t> running;
                // What the buses started when the browser asked (the accessibility registry; on a
                // machine with a desktop its virtual file systems and keyring) belongs to the
                // buses, not to the run: the user's browser reaches the user's own.
                const std::set<pid_t> services = atspi->busServices();
                for (pid_t pid : liveChildren())
                    if (!before.contains(pid) && !services.contains(pid)) running.insert(pid);
                left = described(running);
                return running.empty();
            },
            10s);
        return left;
    }

    std::unique_ptr<AtspiSession> atspi;
    LoopbackHttpServer server;
    std::set<pid_t> before;
    std::filesystem::path folder;
};

TEST_F(WebKitBrowserRun, DrivesThePageByElementAndRecordsIt) {
    const std::string url = server.baseURL() + "/";
    const std::string gif = (folder / "demo.gif").string();
    // Recorded until the script ends it: on a busy machine finding an element on the
    // accessibility bus takes seconds, and a click after a timed recording had ended would leave
    // it one unchanged picture. The tail is long because the page's text changes on the bus
    // before the browser draws it: beside busy neighbours its software drawing lags by seconds
    // (the click's change was seen drawn up to 4.7 s after the click, and once not within the
    // 5 s a 3 s tail left it, which made a one-picture recording).
    RunResult result = run("set output \"" + gif + "\"\n" +
                           "browser safari \"" + url + "\" as $b\n"
                           "record $b continue\n"
                           "click text:Go\n"
                           "wait-for text:Done timeout 10\n"
                           "fill role:entry \"hello\"\n"
                           "wait 8\n"
                           "render\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> lines = splitLines(result.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Attached safari browser session to " + url), lines.end())
        << result.out;

    EXPECT_TRUE(requestedTarget("/clicked")) << ::testing::PrintToString(requested());
    EXPECT_TRUE(requestedTarget("/typed?v=hello")) << ::testing::PrintToString(requested());

    // The recording starts on the blue page before the button was pressed and ends on the
    // green status line.
    const GIFFile movie = GIFDecoder::decode(gif);
    ASSERT_GE(movie.frameCount(), 2u) << result.out << result.err;
    const PageColours first = pageColours(movie.frames.image(0));
    const PageColours last = pageColours(movie.frames.image(movie.frameCount() - 1));
    EXPECT_GT(first.blue, 100000) << "the first frame does not show the page\n" << result.err;
    EXPECT_LT(first.green, 500) << "the first frame shows the pressed button already";
    EXPECT_GT(last.green, 5000) << "the last frame does not show the changed text";

    EXPECT_EQ(leftBehind(), "") << "the run left browser processes running";
}

// A second `browser safari` loads its page in the window the run opened; `navigate` belongs to
// DevTools sessions and is refused before the script runs, so no browser starts for it.
TEST_F(WebKitBrowserRun, ASecondPageLoadsInTheSameBrowserAndNavigateIsRefused) {
    const std::string pages = "browser safari \"" + server.baseURL() + "/one\"\n"
                              "wait-for \"text:At /one\" timeout 10\n"
                              "browser safari \"" + server.baseURL() + "/two\"\n"
                              "wait-for \"text:At /two\" timeout 10\n";
    RunResult refused = run(pages + "navigate \"" + server.baseURL() + "/three\"\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_EQ(refused.err, "Line 5: Unsupported: navigate requires a Chrome (browser) session\n") << refused.out;
    EXPECT_TRUE(requested().empty()) << ::testing::PrintToString(requested());

    RunResult result = run(pages);
    EXPECT_EQ(result.err, "No segments recorded\n") << result.out;
    EXPECT_TRUE(requestedTarget("/two")) << ::testing::PrintToString(requested());
    const std::vector<std::string> targets = requested();
    EXPECT_EQ(std::find(targets.begin(), targets.end(), "/three"), targets.end());
    EXPECT_EQ(leftBehind(), "") << "the run left browser processes running";
}

TEST_F(WebKitBrowserRun, AMissingBrowserNamesThePackage) {
    ScopedEnvironment environment;
    environment.set("MOVLARK_WEBKIT_BROWSER", (folder / "no-such-browser").string());
    RunResult result = run("browser safari \"" + server.baseURL() + "/\"\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Line 1: Action failed: GNOME Web is not installed; install the package "
                          "epiphany-browser (scripts/install-deps.sh does)\n");
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace movlark::test
