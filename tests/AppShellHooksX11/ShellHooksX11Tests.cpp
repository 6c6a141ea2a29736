/*
 * Checks the capture benchmark from outside the process it ends, and the clipboard as another
 * program reads it. runBenchmark starts this same binary again as a child that runs just the
 * disabled driver test, then hands back the prefixed output lines and the exit status for the
 * benchmark tests to compare. Those tests open their X session before starting a child. The
 * clipboard test copies a GIF in this process and asks for it through xclip on a second thread,
 * while this thread keeps running Qt events.
 */
#include "App/LaunchArguments.hpp"
#include "App/ui/CaptureBenchmark.hpp"
#include "Clipboard/ClipboardExport.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QUrl>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// runBenchmark sets this just around the child's start. Running the disabled tests by hand
// therefore skips the driver instead of turning the whole test run into a benchmark.
constexpr const char* kDriverVariable = "MOVLARK_BENCHMARK_DRIVER";

// Not a check: the benchmark's host when this binary is started again with the benchmark's flags
// (the benchmark reads "--uitesting" from the process's own command line, and ends the process
// itself). The real application hands it the same list at the end of its launch.
TEST(CaptureBenchmarkDriver, DISABLED_Run) {
    if (!std::getenv(kDriverVariable)) GTEST_SKIP() << "only as the benchmark's host";
    const std::vector<std::string> args = LaunchArguments::processArguments();
    CaptureBenchmark::runIfRequested(args);
    // Not requested: the launch would carry on; the host just ends.
    const bool uitesting = std::find(args.begin(), args.end(), "--uitesting") != args.end();
    // Returning passes the driver test, so the child ends with status 0. The table row without
    // "--uitesting" expects exactly that, with no benchmark lines.
    if (!uitesting || !CaptureBenchmark::isRequested(args)) return;
    // Reached when the benchmark was requested but its call came back. The sleep is longer than
    // the 90 s and 10 s runBenchmark passes to its read and its wait, so the parent reaches its
    // own verdict first.
    std::this_thread::sleep_for(120s);
    ADD_FAILURE() << "the benchmark never ended the process";
}

struct BenchmarkRun {
    std::vector<std::string> lines; // after the prefix
    // Empty when the child had not ended within the wait. An empty optional equals neither 0 nor
    // 2, so a hanging child fails the status checks.
    std::optional<int> status;
};

// The variable has to be set before the child is started, as the child gets a copy of this
// environment. It is removed again straight after, so it does not stay set for the tests that
// follow.
BenchmarkRun runBenchmark(const std::vector<std::string>& flags) {
    ::setenv(kDriverVariable, "1", 1);
    // The link names the running executable itself, whatever the current folder or the way the
    // test was started.
    std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string(),
                                     "--gtest_filter=CaptureBenchmarkDriver.DISABLED_Run",
                                     "--gtest_also_run_disabled_tests"};
    // GoogleTest takes only the flags it knows, so these stay on the child's command line for the
    // benchmark to find.
    argv.insert(argv.end(), flags.begin(), flags.end());
    BackgroundProcess process(argv);
    ::unsetenv(kDriverVariable);
    BenchmarkRun run;
    const std::string prefix = "MOVLARK_BENCH: ";
    std::istringstream rest(process.readRest(90s));
    for (std::string line; std::getline(rest, line);) {
        // GoogleTest's own output shares the stream and is dropped here. A line "MOVLARK_BENCH:
        // start seconds=2.0" is kept as "start seconds=2.0".
        if (line.starts_with(prefix)) run.lines.push_back(line.substr(prefix.size()));
    }
    run.status = process.wait(10s);
    return run;
}

TEST(CaptureBenchmark, CapturesEncodesAndReportsInOrder) {
    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    XvfbSession x11;
    const fs::path output = makeTempDir("bench") / "out.gif";
    BenchmarkRun run = runBenchmark({"--uitesting", "--no-splash", "--uitesting-capture-benchmark=2",
                                     "--uitesting-capture-region=0,0,320,240",
                                     "--uitesting-capture-output=" + output.string()});
    ASSERT_EQ(run.status, 0);
    // The shortest complete report has a start, a captured and a result line. This also guards the
    // access to the first line below.
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        run.lines.front(),
        std::regex(R"(start seconds=2\.0 fps=30 region=0,0,320,240 baseline_rss_mb=\d+\.\d)")))
        << run.lines.front();

    // start, capture samples, captured, encode samples (if the encode outlasts one interval), result.
    std::size_t at = 1;
    std::size_t captureSamples = 0;
    while (at < run.lines.size() && run.lines[at].starts_with("sample phase=capture ")) {
        EXPECT_TRUE(
            std::regex_match(run.lines[at], std::regex(R"(sample phase=capture t=\d+\.\d rss_mb=\d+\.\d)")))
            << run.lines[at];
        ++captureSamples, ++at;
    }
    // Ten samples from a two-second capture means one about every 200 ms or faster.
    EXPECT_GE(captureSamples, 10u);
    ASSERT_LT(at, run.lines.size());
    std::smatch captured;
    ASSERT_TRUE(std::regex_match(run.lines[at], captured,
                                 std::regex(R"(captured frames=(\d+) peak_capture_rss_mb=\d+\.\d)")))
        << run.lines[at];
    const int frames = std::stoi(captured[1]);
    EXPECT_GT(frames, 0);
    ++at;
    while (at < run.lines.size() && run.lines[at].starts_with("sample phase=encode "))
        ++at;
    ASSERT_EQ(at + 1, run.lines.size()) << run.lines[at];
    std::smatch result;
    ASSERT_TRUE(std::regex_match(
        run.lines[at], result,
        std::regex(R"(result ok=true frames=(\d+) baseline_rss_mb=\d+\.\d peak_capture_rss_mb=\d+\.\d )"
                   R"(peak_encode_rss_mb=\d+\.\d final_rss_mb=\d+\.\d output_bytes=(\d+) output=(.*))")))
        << run.lines[at];
    // The result line has to agree with the captured line and with the disk: encoding loses no
    // frame, and the reported size is that of the finished file.
    EXPECT_EQ(std::stoi(result[1]), frames);
    EXPECT_EQ(result[3], output.string());
    EXPECT_EQ(std::stoull(result[2]), fs::file_size(output));

    // An independent reader counts the same frames.
    RunResult info = runProgram({gifsicle.string(), "--info", output.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::smatch images;
    // The optional "s" also accepts the singular, "1 image".
    ASSERT_TRUE(std::regex_search(info.out, images, std::regex(R"((\d+) images?)"))) << info.out;
    EXPECT_EQ(std::stoi(images[1]), frames);
}

TEST(CaptureBenchmark, BadArgumentsEndWithStatusTwoAndNothingElse) {
    XvfbSession x11;
    // Status and lines are compared whole, so a refused run may print nothing besides its error,
    // not even a start line. The bad rows are a duration that is no number, a region with three
    // values instead of four, and an output option with nothing after the "=".
    struct Case {
        std::vector<std::string> flags;
        std::optional<int> status;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--uitesting", "--uitesting-capture-benchmark=abc"}, 2, {"result ok=false error=bad-arguments"}},
        {{"--uitesting", "--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,20,300"},
         2,
         {"result ok=false error=bad-arguments"}},
        {{"--uitesting", "--uitesting-capture-benchmark=1", "--uitesting-capture-output="},
         2,
         {"result ok=false error=bad-arguments"}},
        // Without "--uitesting" nothing happens and the launch carries on.
        {{"--uitesting-capture-benchmark=3"}, 0, {}},
    };
    for (const Case& row : cases) {
        // The last flag is the one that sets each row apart, so it serves as the label.
        SCOPED_TRACE(row.flags.back());
        BenchmarkRun run = runBenchmark(row.flags);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.lines, row.lines);
    }
}

// What another program pasting from the clipboard sees, asked through xclip while our event loop
// answers.
std::string xclipOut(const std::vector<std::string>& args) {
    const fs::path xclip = requireProgram("xclip", "xclip");
    // A clipboard owner that never answers must not hang the test.
    std::vector<std::string> argv = {"timeout", "10", xclip.string(), "-selection", "clipboard", "-o"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result;
    std::atomic<bool> done = false;
    // The X clipboard holds no data itself: the owning program answers each request. Running xclip
    // on this thread would block the event loop that has to answer it.
    std::thread asker([&] {
        result = runProgram(argv);
        done = true;
    });
    // The limit matches the 10 s given to "timeout". If xclip gets no answer, it is killed, the
    // join returns, and the status of "timeout" fails the check below.
    processEventsUntil([&] { return done.load(); }, 10000);
    asker.join();
    EXPECT_EQ(result.exitCode, 0) << "xclip " << args.back() << ": " << result.err;
    return result.out;
}

TEST(ClipboardExportX11, OtherProgramsSeeTheImageAndAFileOfIt) {
    qtApplication();
    const std::vector<uint8_t> gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00,
                                      0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                      0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    ClipboardExport::copyGIF(gif, OutputFormat::gif);
    processEventsFor(100);

    // TARGETS is the X convention for asking an owner which formats it offers.
    const std::string targets = xclipOut({"-t", "TARGETS"});
    EXPECT_NE(targets.find("image/gif"), std::string::npos) << targets;
    EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
    const std::string bytes = xclipOut({"-t", "image/gif"});
    // Built from iterators because the data contains zero bytes, where a C string would end.
    EXPECT_EQ(bytes, std::string(gif.begin(), gif.end()));

    std::string uri = xclipOut({"-t", "text/uri-list"});
    // Lines of a URI list end in CR LF, which would otherwise become part of the file name.
    while (!uri.empty() && (uri.back() == '\n' || uri.back() == '\r'))
        uri.pop_back();
    const fs::path file = QUrl(QString::fromStdString(uri)).toLocalFile().toStdString();
    EXPECT_EQ(file.parent_path(), ClipboardExport::clipboardFolder());
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
}

} // namespace
} // namespace movlark::test
