/*
 * Checks how benchmark options are parsed from command-line flags, how a duration is written back
 * as text, and how resident memory is read from a statm file. The parsing and formatting cases are
 * tables of input and expected result, where an empty optional stands for refused input. The
 * memory test first feeds text straight to the parser, then goes through a real file that is
 * rewritten between two reads of one object.
 */
#include "App/CaptureBenchmarkOptions.hpp"
#include "App/ResidentMemory.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(CaptureBenchmarkOptions, ParsesTheFlagsOrRefusesTheWholeSet) {
    // HOME is pinned so that the expected expansion of a leading ~ is a fixed path, whatever
    // account runs the test.
    ScopedEnvironment environment;
    environment.set("HOME", "/home/tester");
    // A row that names no region or output expects the defaults: the region 100,100,800,500 and no
    // output path. One bad value refuses the whole set, so a valid duration of 2 with a
    // three-number region still gives none. With a repeated flag the first one counts, which is
    // why 2 followed by abc gives 2.
    struct Case {
        std::vector<std::string> args;
        std::optional<double> seconds; // none: the whole options are none
        Rect region{100, 100, 800, 500};
        std::optional<std::string> output;
    } cases[] = {
        {{"--uitesting-capture-benchmark=3"}, 3.0},
        {{"--uitesting-capture-benchmark=0.25"}, 0.25},
        {{"--uitesting-capture-benchmark=+2"}, 2.0},
        {{"--uitesting-capture-benchmark=1e1"}, 10.0},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-benchmark=abc"}, 2.0},
        {{"--uitesting-capture-benchmark=0"}, std::nullopt},
        {{"--uitesting-capture-benchmark=-1"}, std::nullopt},
        {{"--uitesting-capture-benchmark=abc"}, std::nullopt},
        {{"--uitesting-capture-benchmark=3s"}, std::nullopt},
        {{"--uitesting-capture-benchmark=inf"}, std::nullopt},
        {{"--uitesting-capture-benchmark=nan"}, std::nullopt},
        {{"--uitesting-capture-benchmark="}, std::nullopt},
        {{"--uitesting-capture-region=0,0,10,10"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,20,300,200"},
         2.0,
         {10, 20, 300, 200}},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region= 10 ,\t20, 300 ,200 "},
         2.0,
         {10, 20, 300, 200}},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=-5,-7.5,1,2"},
         2.0,
         {-5, -7.5, 1, 2}},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,20,300"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,,20,300,200"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,20,0,200"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,20,300,-1"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=10,20,inf,200"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-region=a,20,300,200"}, std::nullopt},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-output=/tmp/x.gif"},
         2.0,
         {100, 100, 800, 500},
         "/tmp/x.gif"},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-output=~/b.gif"},
         2.0,
         {100, 100, 800, 500},
         "/home/tester/b.gif"},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-output=x~/b.gif"},
         2.0,
         {100, 100, 800, 500},
         "x~/b.gif"},
        {{"--uitesting-capture-benchmark=2", "--uitesting-capture-output="}, std::nullopt},
    };
    for (const Case& row : cases) {
        std::string trace;
        for (const std::string& arg : row.args)
            trace += arg + " ";
        SCOPED_TRACE(trace);
        std::optional<CaptureBenchmarkOptions> options = CaptureBenchmarkOptions::parse(row.args);
        // Both sides must agree on presence before either is dereferenced; the assertion ends the
        // test on a mismatch, and a refused row then skips the field checks.
        ASSERT_EQ(options.has_value(), row.seconds.has_value());
        if (!options) continue;
        EXPECT_EQ(options->seconds, *row.seconds);
        EXPECT_EQ(options->region, row.region);
        EXPECT_EQ(options->fps, 30);
        // The path is turned into a string inside an optional, so that a missing output and an
        // unexpected one both show up as a plain mismatch with the row.
        EXPECT_EQ(options->output ? std::optional<std::string>(options->output->string()) : std::nullopt,
                  row.output);
    }
    // Being requested depends on the flag with its equals sign, not on a usable value: abc counts
    // here although parse refuses it, while the bare flag does not count.
    EXPECT_TRUE(CaptureBenchmarkOptions::isRequested({"--uitesting", "--uitesting-capture-benchmark=abc"}));
    EXPECT_FALSE(CaptureBenchmarkOptions::isRequested({"--uitesting", "--uitesting-capture-benchmark"}));
}

TEST(CaptureBenchmarkOptions, SecondsReadBackInTheirShortestForm) {
    // Whole numbers keep one decimal, so 3 reads 3.0 and 100 reads 100.0, and 0.1 must not show
    // the digits of its inexact binary value.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{3, "3.0"}, {0.25, "0.25"}, {0.1, "0.1"}, {2.5, "2.5"}, {100, "100.0"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CaptureBenchmarkOptions::formatSeconds(row.seconds), row.text);
    }
}

TEST(ResidentMemory, ReadsTheResidentPagesOfStatm) {
    // The second field is the page count, multiplied by the page size passed in: 250 pages of 4096
    // bytes give 1024000. Zero pages is a valid reading of 0 bytes, distinct from the empty
    // optional for a missing or malformed field such as 25x.
    struct Case {
        const char* line;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"1000 250 30 4 0 100 0\n", 250u * 4096},
        {"1000 0 30 4 0 100 0", 0u},
        {"1000", std::nullopt},
        {"", std::nullopt},
        {"1000 x 30", std::nullopt},
        {"1000 25x 30", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(ResidentMemory::parseStatm(row.line, 4096), row.bytes);
    }

    // The descriptor is read afresh at offset 0 every time.
    const std::filesystem::path file = makeTempDir() / "statm";
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // anything reads the file.
    std::ofstream(file) << "10 2 0 0 0 0 0\n";
    ResidentMemory fake(file);
    // The object multiplies by the page size of the running system, so the expectation asks for it
    // too instead of assuming 4096.
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(fake.residentBytes(), 2 * page);
    // Opening for output truncates the same file in place, so a descriptor opened earlier sees the
    // new text; 2 pages must become 7.
    std::ofstream(file) << "10 7 0 0 0 0 0\n";
    EXPECT_EQ(fake.residentBytes(), 7 * page);
    EXPECT_FALSE(ResidentMemory(file.parent_path() / "missing").residentBytes());
    // Without a path the object measures the test process itself, whose size is unknown but above
    // zero.
    EXPECT_GT(ResidentMemory().residentBytes().value_or(0), 0u);
}

} // namespace
} // namespace movlark::test
