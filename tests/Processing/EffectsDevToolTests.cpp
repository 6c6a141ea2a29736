/*
 * Runs the developer tool as a separate program and checks its exit codes, exact messages and
 * written frames. The size and keytext commands are judged by their text output alone. The fx
 * tests generate a pattern, send it through a named pipeline into a fresh temporary directory and
 * inspect the PNG files. Each file name carries the frame's index and its delay, so timing can be
 * checked without decoding an image.
 */
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include "Platform/ImageCodec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::devTool;
using test::fileNames;
using test::runProgram;

TEST(EffectsDevTool, SizeParsesOrPrintsTheExactMessage) {
    struct Row {
        // A capital X is accepted as the separator but printed in lower case. Bad input gives exit
        // code 1, with the message on the error stream and nothing on standard output.
        const char* text;
        int exitCode;
        const char* out;
        const char* err;
    } rows[] = {
        {"1320X2868", 0, "1320x2868\n", ""},
        {"640xx480", 1, "", "Invalid size '640xx480'. Expected WxH, for example 1320x2868.\n"},
        {"0x480", 1, "", "Size dimensions must be positive: '0x480'.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto result = runProgram({devTool(), "size", row.text});
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
    }
}

TEST(EffectsDevTool, KeyTextPrintsTheBadgeText) {
    // Modifiers may be hexadecimal or decimal: 1966080 is 0x1E0000, which is 0x100000 (Super) plus
    // 0xC0000 (Ctrl and Alt) plus 0x20000 (Shift). The printed order is fixed: Shift, Ctrl, Alt,
    // Super, then the key.
    struct Row {
        const char* code;
        const char* modifiers;
        const char* text;
        bool named;
    } rows[] = {
        {"8", "0x100000", "Super+C\n", true},
        {"51", "0xC0000", "Ctrl+Alt+Backspace\n", true},
        {"0", "1966080", "Shift+Ctrl+Alt+Super+A\n", true},
        {"36", "0", "Return\n", true},
        {"10", "0x100000", "Super+?\n", false},
        {"52", "0", "?\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto result = runProgram({devTool(), "keytext", row.code, row.modifiers});
        // A key without a name is not a failure: the tool prints ? with exit code 0 and adds a
        // note on the error stream.
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, row.text);
        EXPECT_EQ(result.err.empty(), row.named) << result.err;
    }
    // Unlike an unnamed code such as 10, this one is refused outright, with exit code 2.
    EXPECT_EQ(runProgram({devTool(), "keytext", "70000", "0"}).exitCode, 2);
}

TEST(EffectsDevTool, FxDrawsAClickRingOnlyWhileItLasts) {
    const auto dir = test::makeTempDir("fx-clicks");
    const auto events = dir / "events.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(events) << R"([{"type": "mouseDown", "t": 1.0, "x": 400, "y": 300, "button": "left"}])";
    auto result =
        runProgram({devTool(), "fx", "--pipeline", "clicks", "--pattern", "still", "--size", "800x600",
                    "--frames", "14", "--fps", "10", "--events", events, "--out-dir", dir / "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto names = fileNames(dir / "out");
    // The indices 9, 10 and 13 used below rely on this count.
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names[10], "frame-00010-0.100000s.png");

    // At 10 fps, frame 9 is at 0.9 s, frame 10 at 1.0 s when the click happens, and frame 13 at
    // 1.3 s when the ring has just ended.
    const Image before = ImageCodec::readImage(dir / "out" / names[9]);
    const Image ring = ImageCodec::readImage(dir / "out" / names[10]);
    const Image after = ImageCodec::readImage(dir / "out" / names[13]);
    ASSERT_TRUE(before && ring && after);
    // The still frame is the first solid colour (0.9, 0.2, 0.2); blue at 0.6 over it at the centre.
    const auto background = before.pixelBGRA(400, 300);
    const auto centre = ring.pixelBGRA(400, 300);
    // At the moment of the click the ring's alpha is 0.6, so 0.4 of the background shows through.
    // Red has no blue-ring part and is simply 0.4 of the background.
    EXPECT_NEAR(centre[0], 0.6 * 255 + 0.4 * background[0], 3);
    EXPECT_NEAR(centre[1], 0.6 * 0.478 * 255 + 0.4 * background[1], 3);
    EXPECT_NEAR(centre[2], 0.4 * background[2], 3);
    // At 1.0 s the radius is only 5, so a point 10 px from the centre still shows the background.
    EXPECT_EQ(ring.pixelBGRA(410, 300), background);
    EXPECT_EQ(after.pixelBGRA(400, 300), background);
}

TEST(EffectsDevTool, FxShortensStillFramesByEachIdleStrategy) {
    // The input is ten still frames at 2 fps, 5 s in total. Cutting leaves a single 0.5 s frame;
    // fading leaves seven, or 3.5 s.
    struct Row {
        const char* step;
        std::vector<std::string> names;
    } rows[] = {
        {"idle:cut:2", {"frame-00000-0.500000s.png"}},
        {"idle:fade:2",
         {"frame-00000-0.500000s.png", "frame-00001-0.500000s.png", "frame-00002-0.500000s.png",
          "frame-00003-0.500000s.png", "frame-00004-0.500000s.png", "frame-00005-0.500000s.png",
          "frame-00006-0.500000s.png"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        // Character 5 follows "idle:" and is c or f, which gives the two rows different directory
        // names.
        const auto dir = test::makeTempDir(std::string("fx-") + row.step[5]);
        auto result = runProgram({devTool(), "fx", "--pipeline", row.step, "--pattern", "still", "--size",
                                  "64x48", "--frames", "10", "--fps", "2", "--out-dir", dir});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(fileNames(dir), row.names);
    }
    // The ramp: ten samples, growing delays that fit into the 5 s the stretch lasted.
    const auto dir = test::makeTempDir("fx-ramp");
    auto result = runProgram({devTool(), "fx", "--pipeline", "idle:ramp:2", "--pattern", "still", "--size",
                              "64x48", "--frames", "10", "--fps", "2", "--out-dir", dir});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto names = fileNames(dir);
    ASSERT_EQ(names.size(), 10u);
    double total = 0, previous = 0;
    for (const auto& name : names) {
        // The prefix "frame-00000-" is 12 characters long and a delay such as 0.500000 takes the
        // next 8. This holds for delays below 10 s.
        const double delay = std::stod(name.substr(12, 8));
        // Equal neighbours pass, so the ramp may stay level but must not drop.
        EXPECT_GE(delay, previous);
        previous = delay;
        total += delay;
    }
    // The names round each delay to six decimals, so ten of them can be off by about 0.000005
    // together, well within the tolerance.
    EXPECT_NEAR(total, 5.0, 1e-4);
}

TEST(EffectsDevTool, FxRunsTheDrawingEffectsTogether) {
    const auto dir = test::makeTempDir("fx-all");
    const auto events = dir / "events.json";
    // Here the file is an object holding events and annotations, while the click test passes a
    // bare array; the tool reads both. The modifier value 1179648 is 0x120000, Super with Shift.
    // The annotation gives no end point or colour and is still accepted.
    std::ofstream(events) << R"({"events": [{"type": "mouseMove", "t": 0, "x": 10, "y": 10},
                                            {"type": "mouseMove", "t": 1, "x": 300, "y": 200},
                                            {"type": "keyDown", "t": 0.2, "keyCode": 21, "modifiers": 1179648}],
                                 "annotations": [{"tool": "text", "start": [0.1, 0.2], "text": "Label"}]})";
    auto result = runProgram({devTool(), "fx", "--pipeline", "cursor,clicks,keystrokes,typing,annotations",
                              "--pattern", "gradient", "--size", "320x240", "--frames", "10", "--fps", "10",
                              "--events", events, "--out-dir", dir / "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fileNames(dir / "out").size(), 10u);
    // Frame 9 at 10 fps comes from 0.9 s, and its 0.1 s delay appears both in the file name and in
    // the listing.
    EXPECT_NE(result.out.find("frame-00009-0.100000s.png delay=0.100000 source=0.900000\n"),
              std::string::npos)
        << result.out;
}

TEST(EffectsDevTool, FxRejectsUnknownTransforms) {
    const auto dir = test::makeTempDir("fx-bad");
    auto result = runProgram({devTool(), "fx", "--pipeline", "sparkle", "--pattern", "solid", "--size", "8x8",
                              "--frames", "1", "--fps", "1", "--out-dir", dir});
    // An unknown pipeline step exits with 2, where a malformed size exits with 1, and the message
    // quotes the offending name.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("unknown transform 'sparkle'"), std::string::npos);
}

} // namespace
} // namespace movlark
