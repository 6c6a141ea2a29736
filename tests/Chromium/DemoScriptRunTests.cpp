// A demo script driving a real browser through `movlark run`: a visible Chromium on a private X
// server, a page served from loopback, and the GIF that comes out.
#include "Decoding/GIFDecoder.hpp"
#include "Platform/TempFolder.hpp"
#include "Types/GIFFile.hpp"

#include "support/BrowserRunChecks.hpp"
#include "support/Eventually.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TextLines.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A form whose button sends the two fields to /submit and then shows #done.
const char* const kFormPage = R"PAGE(<!doctype html><html><head><meta charset="utf-8"><title>Form</title>
<style>body{font:20px sans-serif;margin:40px} input{display:block;margin:12px 0;font-size:20px}</style>
</head><body>
<input id="name" placeholder="Name">
<input id="note" placeholder="Note">
<button id="go" onclick="go()">Send</button>
<script>
function go(){
  var q='name='+encodeURIComponent(document.getElementById('name').value)+
        '&note='+encodeURIComponent(document.getElementById('note').value);
  fetch('/submit?'+q).finally(function(){
    var d=document.createElement('div'); d.id='done'; d.textContent='Sent'; document.body.appendChild(d);
  });
}
</script></body></html>)PAGE";

TEST(DemoScriptRun, DrivesAFormInARealBrowser) {
    requireProgram("chromium", "chromium");
    requireProgram("gifsicle", "gifsicle");
    XvfbSession x11;
    const int listener = quietLoopbackListener(9222);

    // Every request gets the page; what the form sent shows in the requests' targets.
    LoopbackHttpServer server;
    server.respond(200, kFormPage, {{"Content-Type", "text/html; charset=utf-8"}});
    const std::string url = server.baseURL() + "/form.html";

    const auto out = makeTempDir("out");
    const std::string gif = (out / "demo.gif").string();
    const auto scriptPath = out / "form.mvlk";
    std::ofstream(scriptPath) << "set output \"" << gif << "\"\n"
                              << "browser chrome \"" << url << "\" as $b\n"
                              << "record $b duration 4 continue\n"
                                 "fill css:#name \"Ann\"\n"
                                 "click css:#note\n"
                                 "type \"hello\"\n"
                                 "click css:#go\n"
                                 "highlight css:#go\n"
                                 "zoom css:#go scale 1.5 mode page\n"
                                 "zoom-out\n"
                                 "wait-for css:#done timeout 10\n"
                                 "remain\n"
                                 "render\n";
    RunResult run = runProgram({std::string(MOVLARK_HOST_TOOL), "run", scriptPath.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = splitLines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Attached chrome browser session to " + url), lines.end())
        << run.out;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(
            line, std::regex("Recording browser content [0-9]+\u00D7[0-9]+ for 4\\.0s\\.\\.\\."));
    })) << run.out;

    std::vector<std::string> targets;
    const bool submitted = eventually([&] {
        targets.clear();
        for (const RecordedRequest& request : server.requests())
            if (request.method == "GET") targets.push_back(request.target);
        return std::find(targets.begin(), targets.end(), "/submit?name=Ann&note=hello") != targets.end();
    });
    EXPECT_TRUE(submitted) << ::testing::PrintToString(targets);

    RunResult info = runProgram({"gifsicle", "--info", gif});
    std::smatch images;
    ASSERT_TRUE(std::regex_search(info.out, images, std::regex("([0-9]+) images"))) << info.out << info.err;
    EXPECT_GT(std::stoi(images[1].str()), 1) << "the recording never changed";

    // The browser of the run is gone, and nothing knocked on the well-known DevTools port.
    EXPECT_FALSE(anyProcessMentions(TempFolder::privateFolder().string() + "/movlark-chrome-"));
    if (listener >= 0) {
        EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "something reached 127.0.0.1:9222";
        ::close(listener);
    }
}

// A page whose server answers late: a browser statement that returned before the page had loaded
// would leave the fill the empty document a new tab starts with.
const char* const kSlowPage =
    R"PAGE(<!doctype html><html><head><meta charset="utf-8"><title>Slow</title></head>
<body><input id="name" oninput="fetch('/filled?'+encodeURIComponent(this.value))"></body></html>)PAGE";

// `browser chrome` returns once its page has loaded and drawn, so the next statement finds the
// page's elements at once, run after run.
TEST(DemoScriptRun, TheFirstElementStatementFindsThePage) {
    requireProgram("chromium", "chromium");
    XvfbSession x11;
    LoopbackHttpServer server;
    server.respond(200, kSlowPage, {{"Content-Type", "text/html; charset=utf-8"}});
    server.delayResponses(1500ms);
    const std::string url = server.baseURL() + "/slow.html";
    const auto out = makeTempDir("out");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string value = "run" + std::to_string(attempt);
        const auto scriptPath = out / "fill.mvlk";
        std::ofstream(scriptPath) << "set output \"" << (out / "fill.gif").string() << "\"\n"
                                  << "browser chrome \"" << url << "\" as $b\n"
                                  << "fill css:#name \"" << value << "\"\n"
                                  << "record $b duration 0.5\n";
        const RunResult run = runProgram({std::string(MOVLARK_HOST_TOOL), "run", scriptPath.string()});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(eventually([&] {
            const std::vector<RecordedRequest> requests = server.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [&](const RecordedRequest& r) { return r.target == "/filled?" + value; });
        })) << "the page never saw the filled text";
    }
}

// A private X server, and a server on loopback that answers every request with a plain page.
struct PlainPageSite {
    PlainPageSite() {
        server.respond(200, "<!doctype html><title>Page</title><h1>A page</h1>",
                       {{"Content-Type", "text/html"}});
    }
    XvfbSession x11;
    LoopbackHttpServer server;
};

// A second `browser chrome` while a recording of the first browser's window runs: the first
// browser stays until that recording ends, so the recording holds the whole time it ran (ending the
// browser at once closed the recorded window, and the GIF held half a second of a four-second
// segment), and both browsers are gone after the run.
TEST(DemoScriptRun, ASecondBrowserLeavesTheRecordingOfTheFirstWhole) {
    requireProgram("chromium", "chromium");
    PlainPageSite site;
    LoopbackHttpServer& server = site.server;
    const auto out = makeTempDir("out");
    const std::string gif = (out / "two.gif").string();
    const auto scriptPath = out / "two.mvlk";
    std::ofstream(scriptPath) << "set output \"" << gif << "\"\n"
                              << "browser chrome \"" << server.baseURL() << "/first.html\" as $b\n"
                              << "record $b continue\nwait 1\n"
                              << "browser chrome \"" << server.baseURL() << "/second.html\"\n"
                              << "wait 2\nstop\n";
    const RunResult run = runProgram({std::string(MOVLARK_HOST_TOOL), "run", scriptPath.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::smatch segment;
    ASSERT_TRUE(std::regex_search(run.out, segment,
                                  std::regex("Segment 1: [0-9]+ frames, [0-9]+ events \\(([0-9.]+)s\\)")))
        << run.out;
    const double recorded = std::stod(segment[1].str());
    EXPECT_GE(recorded, 3.0) << run.out;
    // The GIF runs from the first picture, which the capture hands over a moment after the start.
    EXPECT_GE(GIFDecoder::decode(gif).totalDuration(), recorded - 1.0) << run.out;
    EXPECT_FALSE(anyProcessMentions(TempFolder::privateFolder().string() + "/movlark-chrome-"));
}

// A run ended by SIGTERM while it records its browser ends that browser before the program ends.
TEST(DemoScriptRun, ATerminatedRunEndsItsBrowser) {
    requireProgram("chromium", "chromium");
    PlainPageSite site;
    const auto out = makeTempDir("out");
    const auto scriptPath = out / "ended.mvlk";
    std::ofstream(scriptPath) << "set output \"" << (out / "ended.gif").string() << "\"\n"
                              << "browser chrome \"" << site.server.baseURL() << "/page.html\" as $b\n"
                              << "record $b continue\nwait 60\n";
    BackgroundProcess run({std::string(MOVLARK_HOST_TOOL), "run", scriptPath.string()}, true);
    std::optional<std::string> line;
    while ((line = run.readLine(60s)) && line->rfind("Recording browser content", 0) != 0) {
    }
    ASSERT_TRUE(line) << "the recording never began";
    const std::string profiles = TempFolder::privateFolder().string() + "/movlark-chrome-";
    ASSERT_TRUE(anyProcessMentions(profiles));
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    EXPECT_EQ(run.wait(30s), 128 + SIGTERM);
    EXPECT_FALSE(anyProcessMentions(profiles)) << "the browser outlived the run";
    EXPECT_FALSE(std::filesystem::exists(out / "ended.gif"));
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
