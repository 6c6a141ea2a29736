#include "Library/GIFEntryActions.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "support/ActiveWindow.hpp"
#include "support/AppUnderTest.hpp"
#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/ForeignWindow.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/NoiseWindow.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A GIF of `count` frames, each a solid colour of its own, 0.1 s each.
fs::path writeGIF(const fs::path& file, int count, int width, int height) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {240, 240, 240}};
    for (int i = 0; i < count; ++i)
        gif.images.push_back(solidGIFImage(0, 0, width, height, static_cast<uint8_t>(i % 4)));
    writeFileBytes(file, gif.bytes());
    return file;
}

// What a person who works the keyboard only meets in the application: the real movlark-app on
// a private X server with openbox and a private session bus, driven with xdotool and seen
// through its trace, the screen and the clipboard.
class KeyboardReach : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        xdotool_ = requireProgram("xdotool", "xdotool");
        bus_ = std::make_unique<DBusSession>();
        ASSERT_TRUE(bus_->started());
        app_ = std::make_unique<AppUnderTest>();
        app_->environment().set("MOVLARK_REDUCE_MOTION", "0");
    }
    void TearDown() override {
        app_.reset();
        bus_.reset();
        for (const char* key :
             {PreferenceKey::outputFormat, PreferenceKey::qualityPreset, PreferenceKey::webpQuality,
              PreferenceKey::webpLossless, PreferenceKey::showPreviewAfterCapture})
            SettingsManager::store().remove(key);
        XvfbTest::TearDown();
    }

    std::vector<nlohmann::json> trace(const std::string& event) const { return app_->trace(event); }
    std::optional<nlohmann::json> lastWindow(const std::string& name) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == name) last = record;
        return last;
    }
    bool shown(const std::string& name) const {
        const auto window = lastWindow(name);
        return window && (*window)["visible"] == true;
    }
    std::optional<nlohmann::json> control(const std::string& window, const std::string& name) const {
        const auto record = lastWindow(window);
        if (!record || (*record)["visible"] != true || !(*record)["controls"].contains(name))
            return std::nullopt;
        return (*record)["controls"][name];
    }
    std::optional<nlohmann::json> lastLibrary() const {
        const auto records = trace("library");
        if (records.empty()) return std::nullopt;
        return records.back();
    }
    std::string phase() const {
        const auto all = trace("phase");
        return all.empty() ? std::string("idle") : all.back()["phase"].get<std::string>();
    }
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_.string());
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    void key(const std::string& name) { xdotool({"key", "--clearmodifiers", name}); }
    static std::array<int, 2> centre(const nlohmann::json& r) {
        return {int(r["x"]) + int(r["width"]) / 2, int(r["y"]) + int(r["height"]) / 2};
    }
    void clickAt(const std::array<int, 2>& at) {
        xdotool({"mousemove", std::to_string(at[0]), std::to_string(at[1]), "click", "1"});
    }
    // Whether the window the trace names is the one the window manager made active (by its
    // title) and the X server gives the keys to: keys sent now reach it.
    bool takesKeys(const std::string& name) {
        const auto window = lastWindow(name);
        if (!window || (*window)["visible"] != true) return false;
        const std::optional<uint32_t> active = activeWindow();
        if (!active || !hasKeyboardFocus(*active)) return false;
        return runProgram({xdotool_.string(), "getactivewindow", "getwindowname"}).out ==
               (*window)["title"].get<std::string>() + "\n";
    }
    // The pixels (RGB) of a screen rectangle, less the pointer.
    static std::vector<std::array<int, 3>> pixels(int x, int y, int width, int height) {
        const char* display = std::getenv("DISPLAY");
        const RunResult grab = runProgram(
            {"ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
             std::to_string(width) + "x" + std::to_string(height), "-i",
             std::string(display ? display : ":0") + "+" + std::to_string(x) + "," + std::to_string(y),
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        EXPECT_EQ(grab.exitCode, 0) << grab.err;
        std::vector<std::array<int, 3>> out;
        for (std::size_t i = 0; i + 2 < grab.out.size(); i += 3)
            out.push_back({uint8_t(grab.out[i]), uint8_t(grab.out[i + 1]), uint8_t(grab.out[i + 2])});
        return out;
    }
    // How many pixels of a rectangle `is` holds.
    static int count(const nlohmann::json& r, const std::function<bool(const std::array<int, 3>&)>& is) {
        const auto all = pixels(int(r["x"]), int(r["y"]), int(r["width"]), int(r["height"]));
        return static_cast<int>(std::count_if(all.begin(), all.end(), is));
    }
    // With MOVLARK_KEYBOARD_SCREENSHOTS set to a folder, keeps a picture of the display there (for
    // a person to look at; nothing is checked).
    static void screenshot(const std::string& name) {
        const char* folder = std::getenv("MOVLARK_KEYBOARD_SCREENSHOTS");
        const char* display = std::getenv("DISPLAY");
        if (!folder || !display) return;
        runProgram({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1",
                    (fs::path(folder) / (name + ".png")).string()});
    }

    BackgroundProcess& startApp(std::vector<std::string> args) {
        BackgroundProcess& app = app_->start(std::move(args));
        std::string logged;
        for (int i = 0; i < 60 && logged.empty(); ++i) {
            auto line = app.readErrorLine(1s);
            if (line && line->rfind("Movlark: Registered hotkey", 0) == 0) logged = *line;
        }
        EXPECT_FALSE(logged.empty()) << "the shortcut was not registered";
        return app;
    }
    // The shortcut, a region dragged, Start: a region recording.
    void recordRegion() {
        key("super+shift+6");
        ASSERT_TRUE(eventually([&] { return phase() == "selecting" && shown("selectionOverlay"); }, 10s))
            << phase();
        std::this_thread::sleep_for(700ms); // the overlay takes the keyboard and pointer
        xdotool({"mousemove", "300", "250", "mousedown", "1"});
        xdotool({"mousemove", "500", "400"});
        xdotool({"mousemove", "700", "550", "mouseup", "1"});
        ASSERT_TRUE(eventually([&] { return phase() == "ready"; }, 5s)) << phase();
        std::optional<nlohmann::json> start;
        ASSERT_TRUE(eventually([&] {
            return (start = control("controlPanel", "controlPanel.accessibility.startRecording")).has_value();
        })) << "no Start button on the panel";
        clickAt(centre(*start));
        ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
    }

    // The preview editor's latest state.
    nlohmann::json editor() const {
        const auto records = trace("editor");
        return records.empty() ? nlohmann::json::object() : records.back();
    }
    // Waits until the editor shows `mode` with `label` (in the main row: `frames` frames).
    bool reaches(const std::string& mode, const std::string& label, int frames = -1) {
        const bool reached = eventually(
            [&] {
                const nlohmann::json now = editor();
                return now.value("mode", "") == mode && now.value("label", "") == label &&
                       (frames < 0 || now.value("frames", -1) == frames);
            },
            60s);
        EXPECT_TRUE(reached) << "wanted " << mode << " \"" << label << "\"; the editor: " << editor().dump();
        return reached;
    }
    void keys(int times, const std::string& name) {
        std::vector<std::string> args{"key", "--clearmodifiers"};
        for (int i = 0; i < times; ++i)
            args.push_back(name);
        xdotool(args);
    }
    // Tab `tabs` times from the focus, then Space on what it reached.
    void pressAfter(int tabs) {
        keys(tabs, "Tab");
        key("space");
    }

    std::unique_ptr<DBusSession> bus_;
    std::unique_ptr<AppUnderTest> app_;
    fs::path xdotool_;
};

// The highlight ring of a focused button: clearly blue, which nothing else on the dark bar is.
bool ringBlue(const std::array<int, 3>& p) {
    return p[2] > 120 && p[2] > p[0] + 50;
}

// A fresh recording in the preview editor, copied from the keyboard: Tab from the player to
// Copy, which then wears the focus ring, and Space.
TEST_F(KeyboardReach, ARecordingInThePreviewIsCopiedWithTabAndSpace) {
    SettingsManager::store().setBoolean(PreferenceKey::showPreviewAfterCapture, true);
    const std::unique_ptr<ForeignWindow> moving = std::make_unique<ForeignWindow>(
        ForeignWindow::open("0,0,160", "250,200,600,450", {"--animate", "20"}));
    startApp({"--no-splash"});
    recordRegion();
    std::this_thread::sleep_for(1500ms);
    key("Return");
    ASSERT_TRUE(eventually([&] { return shown("previewWindow"); }, 90s)) << "no preview; phase " << phase();
    ASSERT_TRUE(eventually([&] { return takesKeys("previewWindow"); }, 20s)) << describeKeyboardFocus();
    std::optional<nlohmann::json> copy;
    ASSERT_TRUE(
        eventually([&] { return (copy = control("previewWindow", "preview.button.copy")).has_value(); }));
    EXPECT_EQ(count(*copy, ringBlue), 0) << "Copy has the focus before any Tab";

    key("Tab");
    int ring = 0;
    EXPECT_TRUE(eventually([&] { return (ring = count(*copy, ringBlue)) > 2 * int((*copy)["width"]); }, 5s))
        << "no focus ring on Copy after Tab (" << ring << " blue pixels)";
    screenshot("preview-copy-focused");
    const auto editorClosed = [&] {
        const auto records = trace("editor");
        return !records.empty() && records.back()["state"] == "closed";
    };
    EXPECT_FALSE(editorClosed());

    key("space");
    ASSERT_TRUE(eventually(editorClosed, 20s)) << "Space on Copy did not copy and close the preview";
    const fs::path xclip = requireProgram("xclip", "xclip");
    const std::string targets =
        runProgram({xclip.string(), "-selection", "clipboard", "-o", "-t", "TARGETS"}).out;
    EXPECT_NE(targets.find("image/gif"), std::string::npos) << targets;
    const fs::path copied = trace("editor").back()["path"].get<std::string>();
    EXPECT_TRUE(eventually([&] {
        for (const GIFHistoryEntry& entry : GIFHistoryManager::loadEntries())
            if (GIFEntryActions::resolve(entry.id) == copied) return true;
        return false;
    })) << "the copied recording is not in the library: "
        << copied;
}

// The preview editor's modes by the keyboard alone, on a recording of 100 frames: the trim bar's
// knobs, the frame scrubber and the crop selection's edges are stops of the Tab chain that the
// arrows move. Trim to frames 10–50 as the range label counts them (from 1, both ends kept: 41
// frames), delete frame 20 of those, crop 10 pixels off the left, save: the saved file, read by
// gifsicle, has 40 frames, 310 pixels across.
TEST_F(KeyboardReach, ThePreviewEditorTrimsDeletesAndCropsByKeyboardOnly) {
    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    const fs::path recording = writeGIF(makeTempDir("keyed") / "recording.gif", 100, 320, 200);
    const fs::path saved = makeTempDir("saved") / "edited.gif";
    app_->start({"--no-splash", "--preview", recording.string()});
    ASSERT_TRUE(eventually([&] { return shown("previewWindow"); }, 90s)) << "no preview editor";
    ASSERT_TRUE(eventually([&] { return takesKeys("previewWindow"); }, 20s)) << describeKeyboardFocus();
    ASSERT_TRUE(reaches("normal", "", 100));

    // From the player: Copy, Save…, Share…, Trim… (Undo and Redo are off: nothing to undo yet).
    pressAfter(4);
    ASSERT_TRUE(reaches("trim", "1\u2013100 / 100"));
    keys(9, "Right"); // the in knob has the focus
    ASSERT_TRUE(reaches("trim", "10\u2013100 / 100"));
    key("Tab"); // the out knob
    keys(5, "shift+Left");
    ASSERT_TRUE(reaches("trim", "10\u201350 / 100"));
    screenshot("preview-trim-out-knob-focused");
    pressAfter(1); // Apply
    ASSERT_TRUE(reaches("normal", "", 41));

    // Apply leaves the focus on Trim…; then Frames…: the scrubber takes the focus at 1 / 41.
    pressAfter(1);
    ASSERT_TRUE(reaches("frames", "1 / 41"));
    keys(2, "shift+Right");
    key("Left");
    ASSERT_TRUE(reaches("frames", "20 / 41"));
    screenshot("preview-frames-scrubber-focused");
    pressAfter(2); // past Remove Range… to Delete Frame
    ASSERT_TRUE(reaches("frames", "20 / 40"));
    pressAfter(1); // Apply
    ASSERT_TRUE(reaches("normal", "", 40));

    // From Frames…, where Apply left the focus, to Crop…: the left edge takes the focus.
    pressAfter(1);
    ASSERT_TRUE(reaches("crop", "320 \u00D7 200"));
    key("shift+Right");
    ASSERT_TRUE(reaches("crop", "310 \u00D7 200"));
    screenshot("preview-crop-left-edge-focused");
    key("Tab"); // the top edge
    key("End");
    ASSERT_TRUE(reaches("crop", "310 \u00D7 1"));
    key("Home");
    ASSERT_TRUE(reaches("crop", "310 \u00D7 200"));
    screenshot("preview-crop-top-edge-focused");
    pressAfter(3); // past the right and bottom edges to Apply
    const std::string cropped = editor().value("path", "");
    ASSERT_TRUE(eventually(
        [&] { return editor().value("mode", "") == "normal" && editor().value("path", "") != cropped; }, 60s))
        << editor().dump();

    // Back from Crop… past Frames…, Trim… and Share… to Save…: the save dialog, where the path is
    // typed.
    keys(4, "shift+Tab");
    key("space");
    ASSERT_TRUE(eventually([&] { return takesKeys("saveDialog"); }, 20s)) << describeKeyboardFocus();
    key("ctrl+a");
    xdotool({"type", "--delay", "10", saved.string()});
    key("Return");
    ASSERT_TRUE(eventually([&] { return editor().value("state", "") == "closed"; }, 30s)) << editor().dump();
    ASSERT_TRUE(eventually([&] { return fs::exists(saved); }, 10s));
    const RunResult info = runProgram({gifsicle.string(), "--info", saved.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(" 40 images"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("logical screen 310x200"), std::string::npos) << info.out;
}

// The edit modes end by the keys as by their buttons, and the focus comes back where it shows,
// on a 1280 × 800 recording of three frames: Escape leaves Trim and Frames with their edits
// undone and the focus ring on the button that opened them; one pixel cropped off the left
// applies (the next crop starts at 1279 × 800); two frames deleted leave one, after which Trim…
// and Frames… are off (drawn dim, passed over by Tab).
TEST_F(KeyboardReach, TheEditModesEndByTheKeysAndLeaveTheFocusInSight) {
    const fs::path recording = writeGIF(makeTempDir("keyed") / "wide.gif", 3, 1280, 800);
    app_->start({"--no-splash", "--preview", recording.string()});
    ASSERT_TRUE(eventually([&] { return shown("previewWindow"); }, 90s)) << "no preview editor";
    ASSERT_TRUE(eventually([&] { return takesKeys("previewWindow"); }, 20s)) << describeKeyboardFocus();
    ASSERT_TRUE(reaches("normal", "", 3));
    // Whether the focus ring is drawn around the main row's button `name`.
    const auto ringOn = [&](const std::string& name) {
        int ring = 0;
        const bool seen = eventually(
            [&] {
                const auto button = control("previewWindow", name);
                return button && (ring = count(*button, ringBlue)) > 2 * int((*button)["width"]);
            },
            5s);
        EXPECT_TRUE(seen) << "no focus ring on " << name << " (" << ring << " blue pixels)";
        return seen;
    };

    // From the player: Copy, Save…, Share…, Trim….
    pressAfter(4);
    ASSERT_TRUE(reaches("trim", "1\u20133 / 3"));
    key("Right");
    ASSERT_TRUE(reaches("trim", "2\u20133 / 3"));
    key("Escape");
    ASSERT_TRUE(reaches("normal", "", 3));
    ringOn("preview.button.trim");
    screenshot("edit-modes-after-escape-from-trim");

    pressAfter(1); // Frames…
    ASSERT_TRUE(reaches("frames", "1 / 3"));
    pressAfter(2); // past Remove Range… to Delete Frame
    ASSERT_TRUE(reaches("frames", "1 / 2"));
    key("Escape");
    ASSERT_TRUE(reaches("normal", "", 3));
    ringOn("preview.button.frames");

    pressAfter(1); // Crop…: the left edge has the focus
    ASSERT_TRUE(reaches("crop", "1280 \u00D7 800"));
    key("Right");
    ASSERT_TRUE(reaches("crop", "1279 \u00D7 800"));
    const std::string uncropped = editor().value("path", "");
    pressAfter(4); // past the top, right and bottom edges to Apply
    ASSERT_TRUE(eventually(
        [&] { return editor().value("mode", "") == "normal" && editor().value("path", "") != uncropped; },
        60s))
        << "the one-pixel crop was not applied: " << editor().dump();
    ringOn("preview.button.crop");
    screenshot("edit-modes-after-crop-applied");
    key("space");
    ASSERT_TRUE(reaches("crop", "1279 \u00D7 800"));
    key("Escape");
    ASSERT_TRUE(reaches("normal", "", 3));
    ringOn("preview.button.crop");

    // Back to Frames…, two frames deleted, applied: one frame left.
    keys(1, "shift+Tab");
    key("space");
    ASSERT_TRUE(reaches("frames", "1 / 3"));
    keys(2, "Tab"); // Delete Frame
    keys(2, "space");
    ASSERT_TRUE(reaches("frames", "1 / 1"));
    key("space"); // Apply: the focus went on to it when Delete Frame was turned off
    ASSERT_TRUE(reaches("normal", "", 1));
    ringOn("preview.button.crop");
    screenshot("edit-modes-one-frame-left");
    // Trim… and Frames… show dim (their titles hold no white) and Tab passes over them.
    for (const char* name : {"preview.button.trim", "preview.button.frames"}) {
        SCOPED_TRACE(name);
        const auto button = control("previewWindow", name);
        ASSERT_TRUE(button);
        EXPECT_EQ(count(*button,
                        [](const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }),
                  0)
            << "drawn as if it could be used";
    }
    keys(1, "shift+Tab");
    ringOn("preview.button.share");
}

// The library from the keyboard: Tab into the grid marks its first cell, the arrows move the
// mark, the Menu key opens the current entry's menu once, at its cell, and Shift+F10 does too,
// where Remove is chosen with the keys.
TEST_F(KeyboardReach, TheLibraryEntryMenuOpensWithShiftF10AndRemoves) {
    const fs::path source = makeTempDir("captures");
    std::vector<fs::path> kept;
    for (const char* name : {"first.gif", "second.gif", "third.gif"}) {
        auto committed = GIFHistoryManager::commitEphemeralCapture(writeGIF(source / name, 4, 320, 160));
        ASSERT_TRUE(committed) << name;
        kept.push_back(*committed);
    }
    app_->start({"--show-home"});
    std::optional<nlohmann::json> library;
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            return library && (*library)["cells"].size() == 3 && !(*library)["cells"][2]["rect"].is_null();
        },
        20s));
    ASSERT_TRUE(eventually([&] { return takesKeys("homeWindow"); }, 20s)) << describeKeyboardFocus();
    // Where the cells are once the window manager has placed the window.
    std::this_thread::sleep_for(500ms);
    library = lastLibrary();
    ASSERT_TRUE((*library)["selected"].is_null());
    const std::string third = (*library)["cells"][0]["id"], second = (*library)["cells"][1]["id"];

    // The ring lies 4 to 6 pixels in from a cell's edge, between the selection's border (0 to 3)
    // and the thumbnail (from 8): dark dashes on the
    // light window (the selection's tint included).
    const auto ringAt = [&](const nlohmann::json& cell) {
        const nlohmann::json strip = {{"x", int(cell["x"]) + 20},
                                      {"y", int(cell["y"]) + 3},
                                      {"width", int(cell["width"]) - 40},
                                      {"height", 5}};
        return count(strip, [](const std::array<int, 3>& p) { return p[0] + p[1] + p[2] < 200; }) > 20;
    };
    const nlohmann::json thirdCell = (*library)["cells"][0]["rect"],
                         secondCell = (*library)["cells"][1]["rect"];
    EXPECT_FALSE(ringAt(thirdCell));

    // Tab on until the grid has the keys (past the capture buttons and the layout switch).
    for (int press = 0; press < 10 && lastLibrary().value_or(nullptr)["selected"].is_null(); ++press) {
        key("Tab");
        eventually([&] { return !lastLibrary().value_or(nullptr)["selected"].is_null(); }, 1s);
    }
    ASSERT_EQ(lastLibrary().value_or(nullptr)["selected"], third) << "Tab never reached the library";
    EXPECT_TRUE(eventually([&] { return ringAt(thirdCell); }, 5s))
        << "no focus mark on the current cell at " << thirdCell.dump();
    screenshot("library-focused");
    key("Right");
    EXPECT_TRUE(eventually([&] { return lastLibrary().value_or(nullptr)["selected"] == second; }, 5s));
    EXPECT_TRUE(eventually([&] { return ringAt(secondCell) && !ringAt(thirdCell); }, 5s))
        << "the focus mark did not follow the arrow key";

    // The Menu key: the menu of the current entry, over its cell, once (Escape closes it for good).
    const auto menuShown = [&] { return shown("home.entryMenu"); };
    key("Menu");
    ASSERT_TRUE(eventually(menuShown, 5s)) << "the Menu key opened no menu";
    const nlohmann::json menu = (*lastWindow("home.entryMenu"))["rect"];
    EXPECT_GE(int(menu["x"]), int(secondCell["x"]));
    EXPECT_LE(int(menu["x"]), int(secondCell["x"]) + int(secondCell["width"]));
    EXPECT_GE(int(menu["y"]), int(secondCell["y"]));
    EXPECT_LE(int(menu["y"]), int(secondCell["y"]) + int(secondCell["height"]));
    screenshot("library-menu");
    key("Escape");
    ASSERT_TRUE(eventually([&] { return !menuShown(); }, 5s));
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(menuShown()) << "the menu came back after Escape";

    // Shift+F10, Up to the last item (Remove from Library), Return.
    key("shift+F10");
    ASSERT_TRUE(eventually(menuShown, 5s)) << "Shift+F10 opened no menu";
    key("Up");
    key("Return");
    EXPECT_TRUE(eventually(
        [&] {
            const auto now = lastLibrary();
            if (!now || (*now)["cells"].size() != 2) return false;
            for (const auto& cell : (*now)["cells"])
                if (cell["id"] == second) return false;
            return true;
        },
        10s))
        << "Remove did not take the entry away: " << lastLibrary().value_or(nullptr).dump();
    EXPECT_FALSE(fs::exists(kept[1])) << "removing the entry removes the library's own copy";
    EXPECT_TRUE(fs::exists(kept[0]) && fs::exists(kept[2]));

    // The list wears the mark too (the layout switch leaves the keys with the library): dashes
    // 1 to 3 pixels under a row's top edge.
    std::optional<nlohmann::json> list = control("homeWindow", "home.layout.list");
    ASSERT_TRUE(list);
    clickAt(centre(*list));
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            return library && (*library)["layout"] == "list" && !(*library)["selected"].is_null() &&
                   !(*library)["cells"][0]["rect"].is_null();
        },
        10s));
    nlohmann::json row;
    for (const auto& cell : (*library)["cells"])
        if (cell["id"] == (*library)["selected"]) row = cell["rect"];
    ASSERT_FALSE(row.is_null());
    const nlohmann::json rowTop = {{"x", int(row["x"]) + 20},
                                   {"y", int(row["y"]) + 1},
                                   {"width", int(row["width"]) - 40},
                                   {"height", 3}};
    EXPECT_TRUE(eventually(
        [&] {
            return count(rowTop, [](const std::array<int, 3>& p) { return p[0] + p[1] + p[2] < 200; }) > 40;
        },
        5s))
        << "no focus mark on the current row at " << row.dump();
    screenshot("library-list-focused");
}

// The discard question takes its Escape whenever it is the active window: asked with the
// shortcut at random moments of long encodings (a full-screen recording, whose keys are the
// recording's while it runs, and a region recording), each question closes on one Escape while
// the encoding goes on.
TEST_F(KeyboardReach, TheDiscardQuestionTakesEscapeAtAnyMomentOfTheEncoding) {
    // Encodings that last many seconds: WebP at the finest quality of noise, all new each image.
    SettingsManager::store().setString(PreferenceKey::outputFormat, "webp");
    SettingsManager::store().setString(PreferenceKey::qualityPreset, "custom");
    SettingsManager::store().setInteger(PreferenceKey::webpQuality, 100);
    SettingsManager::store().setBoolean(PreferenceKey::webpLossless, false);
    const std::unique_ptr<BackgroundProcess> noise = openNoiseWindow(300, 250, 600, 400);
    startApp({"--show-home"});
    const std::string question = "encodingPanel.cancelConfirm";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(100, 1500);

    const auto recordFullScreen = [&] {
        std::optional<nlohmann::json> button;
        ASSERT_TRUE(eventually(
            [&] { return (button = control("homeWindow", "home.capture.fullScreen")).has_value(); }, 20s));
        clickAt(centre(*button));
        ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
    };
    int answered = 0, recordings = 0;
    for (; answered < 10 && recordings < 6; ++recordings) {
        SCOPED_TRACE("recording " + std::to_string(recordings));
        if (recordings % 2 == 0)
            recordFullScreen();
        else
            recordRegion();
        std::this_thread::sleep_for(3s);
        key("super+shift+6");
        ASSERT_TRUE(eventually([&] { return phase() == "encoding"; }, 10s)) << phase();
        const auto stopped = std::chrono::steady_clock::now();
        while (answered < 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            if (phase() != "encoding") break;
            key("super+shift+6");
            if (!eventually([&] { return takesKeys(question) || phase() != "encoding"; }, 10s) ||
                phase() != "encoding") {
                // The encoding ended before the question came: the shortcut may have begun a new
                // selection instead, which Escape ends.
                if (eventually([&] { return phase() == "selecting"; }, 1s)) {
                    std::this_thread::sleep_for(700ms);
                    key("Escape");
                }
                ASSERT_NE(phase(), "encoding")
                    << "the question never took the keys: " << describeKeyboardFocus();
                break;
            }
            key("Escape");
            const bool closed = eventually([&] { return !shown(question) || phase() != "encoding"; }, 5s);
            if (phase() != "encoding") break; // ended meanwhile: this Escape proves nothing
            ASSERT_TRUE(closed) << "Escape was ignored by the active question (answer " << answered
                                << "): " << describeKeyboardFocus() << "; " << lastWindow(question)->dump();
            ++answered;
        }
        ASSERT_TRUE(eventually([&] { return phase() == "idle"; }, 180s)) << phase();
        std::cout << "encoding " << recordings << " lasted about "
                  << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                      stopped)
                         .count()
                  << " s; " << answered << " questions answered so far\n";
    }
    std::cout << answered << " questions answered with Escape over " << recordings << " encodings\n";
    EXPECT_EQ(answered, 10) << "the encodings were too short for ten questions";
    EXPECT_EQ(trace("output").size(), static_cast<std::size_t>(recordings))
        << "an Escape discarded a recording";
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
