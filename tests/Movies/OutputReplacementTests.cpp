/*
 * Runs the developer tool against destinations that already hold a file, and checks both the
 * report it gives and what is left on disk. A table drives the test: a row gives the arguments,
 * the destination, the expected exit code and error text, and for commands that succeed a check of
 * the new content. Rows name their files with a leading "@", so the table can be built before the
 * folders they run in exist. The fixture folder is only read once it is filled, which lets it
 * serve as the reference for "unchanged".
 */
#include "MovieTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Runs `movlark-dev` with `arguments`, each "@NAME" replaced by the path of NAME in `folder`.
test::RunResult runDevTool(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::devTool().string()};
    for (const std::string& argument : arguments)
        argv.push_back(argument.starts_with("@") ? (folder / argument.substr(1)).string() : argument);
    return test::runProgram(argv);
}

// A write that fails or is cancelled leaves the file that was at the destination byte for byte
// as it was, says why, exits non-zero and leaves no part file; a command whose output is its own
// input replaces the file with the result.
TEST(OutputReplacement, ExistingFilesSurviveFailedWritesAndCanBeRewrittenInPlace) {
    // a.gif: 10 frames of 64x48 at 10 fps; movie.mp4: 1 s of 64x48 H.264.
    const fs::path fixtures = test::makeTempDir("fixtures");
    // The ten frames last 0.1 s each; the total expected of the trimmed GIF further down follows
    // from that.
    test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", (fixtures / "a.gif").string()});
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", (fixtures / "movie.mp4").string()});
    // The name says movie but the content is eleven bytes of plain text, so the resize row has to
    // fail on what the file holds, not on its extension.
    test::writeFileBytes(fixtures / "text.mp4", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});

    const std::vector<std::string> storeEncode{"store-encode", "--pattern", "noise", "--size", "64x48",
                                               "--frames",     "30",        "--fps", "30",     "--jpeg",
                                               "0.8",          "--format",  "gif"};
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* target; // the file at the destination
        int exitCode;
        // Rows that succeed leave this empty: searching for an empty string matches at position 0,
        // so the check on standard error then passes whatever was printed.
        std::string error;                                   // in standard error
        std::function<void(const fs::path& target)> written; // null: the target must be unchanged
    };
    std::vector<Row> rows = {
        {"edit to mp4 over its own input",
         {"edit", "trim", "@a.gif", "--from", "0", "--to", "3", "--out", "@a.gif", "--format", "mp4"},
         "a.gif",
         1,
         "not mp4"},
        {"edit over an existing movie",
         {"edit", "trim", "@a.gif", "--from", "0", "--to", "3", "--out", "@movie.mp4"},
         "movie.mp4",
         1,
         "not mp4"},
        {"store-encode cancelled over an existing file", {}, "a.gif", 1, "The operation was cancelled."},
        {"seq refused by the muxer over an existing file",
         {"seq", "--format", "gif", "--size", "40x30", "--frames", "4", "--fps", "10", "--mixed-sizes",
          "--out", "@a.gif"},
         "a.gif",
         1,
         "EncodingFailure(gif)"},
        {"remux resize of something that is not a movie over an existing movie",
         {"remux", "resize", "@text.mp4", "@movie.mp4", "32x32", "contain"},
         "movie.mp4",
         1,
         "text.mp4"},
        {"remux copy of a missing file over an existing movie",
         {"remux", "copy", "@absent.mp4", "@movie.mp4"},
         "movie.mp4",
         1,
         "absent.mp4"},
        {"remux copy onto itself",
         {"remux", "copy", "@movie.mp4", "@movie.mp4"},
         "movie.mp4",
         0,
         "",
         [&](const fs::path& target) {
             EXPECT_EQ(test::readFileBytes(target), test::readFileBytes(fixtures / "movie.mp4"));
         }},
        {"remux resize onto itself",
         {"remux", "resize", "@movie.mp4", "@movie.mp4", "32x32", "contain"},
         "movie.mp4",
         0,
         "",
         [](const fs::path& target) {
             const auto probed = test::probe(target);
             // ASSERT_FALSE returns from this lambda only, so the loop still goes on to check the
             // folder's file list.
             ASSERT_FALSE(probed["streams"].empty());
             EXPECT_EQ(probed["streams"][0]["width"], 32);
         }},
        {"edit onto itself",
         {"edit", "trim", "@a.gif", "--from", "0", "--to", "3", "--out", "@a.gif"},
         "a.gif",
         0,
         "",
         [](const fs::path& target) {
             // The range 0 to 3 includes both ends: four frames of 0.1 s give 0.40 s. The path is
             // already complete and has no "@", so it is passed on as it stands.
             EXPECT_EQ(runDevTool(target.parent_path(), {"decode", target.string()}).out,
                       "frames=4 64x48 total=0.40\n");
         }},
    };
    // This row is found by its index, so a row inserted above it in the table must move the index
    // too. The extra arguments cancel the run after 5 of its 30 frames.
    rows[2].arguments = storeEncode;
    for (const char* extra : {"--out", "@a.gif", "--cancel-after-frames", "5"})
        rows[2].arguments.emplace_back(extra);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder of its own for each row keeps a file replaced by one command from becoming the
        // input of the next.
        const fs::path folder = test::makeTempDir("row");
        for (const auto& entry : fs::directory_iterator(fixtures))
            fs::copy_file(entry.path(), folder / entry.path().filename());
        const fs::path target = folder / row.target;

        const test::RunResult result = runDevTool(folder, row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_NE(result.err.find(row.error), std::string::npos) << result.err;
        // The comparison is with the fixture, not with a copy read before the run, so it also
        // covers rows whose destination is their own input.
        if (row.written)
            row.written(target);
        else
            EXPECT_EQ(test::readFileBytes(target), test::readFileBytes(fixtures / row.target));
        // The whole list is compared, so a leftover part file fails the row, and so does a fixture
        // that has gone missing.
        EXPECT_EQ(test::fileNames(folder), (std::vector<std::string>{"a.gif", "movie.mp4", "text.mp4"}))
            << "nothing beside the files that were there";
    }
}

} // namespace
} // namespace movlark
