#include "Library/GIFEntryActions.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "support/ActiveWindow.hpp"
#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/ForeignWindow.hpp"
#include "support/NoiseWindow.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The system's Python: that is where Debian puts python3-dbusmock.
constexpr const char* kPython = "/usr/bin/python3";

// What a person does from the shortcut to a finished recording, and what reaches them: the real
// movlark-app on a private X server with openbox and a tray, a private session bus holding a
// notification server that logs every Notify call, driven with xdotool and seen through the
// trace, the files, the library, the notices and the clipboard.
class HandOverJourney : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        ASSERT_TRUE(fs::exists(kPython)) << "needs /usr/bin/python3 (Debian package python3)";
        xdotool_ = requireProgram("xdotool", "xdotool");
        gifsicle_ = requireProgram("gifsicle", "gifsicle");
        xclip_ = requireProgram("xclip", "xclip");
        const fs::path trayer = requireProgram("trayer", "trayer");
        const fs::path gdbus = requireProgram("gdbus", "libglib2.0-bin");
        bus_ = std::make_unique<DBusSession>();
        ASSERT_TRUE(bus_->started());
        notices_ = makeTempDir("notices") / "calls.log";
        server_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{kPython, "-m", "dbusmock", "--template", "notification_daemon", "-l",
                                     notices_.string()},
            true);
        ASSERT_TRUE(eventually(
            [&] {
                return runProgram({gdbus.string(), "call", "--session", "--dest", "org.freedesktop.DBus",
                                   "--object-path", "/org/freedesktop/DBus", "--method",
                                   "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"})
                           .out.find("true") != std::string::npos;
            },
            15s))
            << "no notification server (Debian package python3-dbusmock)";
        tray_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
            trayer.string(), "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
            "--SetDockType", "true"});
        tracePath_ = makeTempDir("trace") / "trace.jsonl";
        environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
        environment_.set("QT_QPA_PLATFORM", "xcb");
        // Under the region, a window whose every frame differs.
        moving_ = std::make_unique<ForeignWindow>(
            ForeignWindow::open("0,0,160", "250,200,600,450", {"--animate", "20"}));
    }
    void TearDown() override {
        if (app_) app_->terminate();
        app_.reset();
        moving_.reset();
        tray_.reset();
        server_.reset();
        bus_.reset();
        SettingsManager::setDefaultSaveLocation(std::nullopt);
        for (const char* key : {PreferenceKey::outputFormat, PreferenceKey::qualityPreset, PreferenceKey::webpQuality,
                                PreferenceKey::webpLossless, PreferenceKey::frameRate})
            SettingsManager::store().remove(key);
        XvfbTest::TearDown();
    }

    void startApp() {
        // No home window or first-run splash over the windows under test.
        app_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{MOVLARK_APP_PROGRAM, "--no-splash"},
                                                   true);
        std::string logged;
        for (int i = 0; i < 60 && logged.empty(); ++i) {
            auto line = app_->readErrorLine(1s);
            if (line && line->rfind("Movlark: Registered hotkey", 0) == 0) logged = *line;
        }
        ASSERT_FALSE(logged.empty()) << "the shortcut was not registered";
    }

    std::vector<nlohmann::json> trace(const std::string& event) const { return traceRecords(tracePath_, event); }
    std::string phase() const {
        auto all = trace("phase");
        return all.empty() ? std::string("idle") : all.back()["phase"].get<std::string>();
    }
    std::optional<nlohmann::json> lastWindow(const std::string& name) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == name) last = record;
        return last;
    }
    bool shown(const std::string& name) const {
        auto window = lastWindow(name);
        return window && (*window)["visible"] == true;
    }
    // The centre of a named control of a shown window.
    std::optional<std::array<int, 2>> controlCentre(const std::string& window, const std::string& control) const {
        auto record = lastWindow(window);
        if (!record || (*record)["visible"] != true) return std::nullopt;
        for (const auto& [name, r] : (*record)["controls"].items())
            if (name.find(control) != std::string::npos)
                return std::array<int, 2>{int(r["x"]) + int(r["width"]) / 2, int(r["y"]) + int(r["height"]) / 2};
        return std::nullopt;
    }
    void run(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_.string());
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // Whether the window the trace names becomes the active window (by its title) within 20 s.
    bool becomesActive(const std::string& name) {
        const std::string title = (*lastWindow(name))["title"];
        return eventually(
            [&] { return runProgram({xdotool_.string(), "getactivewindow", "getwindowname"}).out == title + "\n"; },
            20s);
    }
    void click(const std::array<int, 2>& at) {
        run({"mousemove", std::to_string(at[0]), std::to_string(at[1]), "click", "1"});
    }
    std::string notices() const { return fs::exists(notices_) ? readFileText(notices_) : std::string(); }
    int count(const std::string& text, const std::string& needle) const {
        int n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    // The recording handed over last, as the trace names it.
    std::optional<fs::path> lastOutput() const {
        auto all = trace("output");
        if (all.empty()) return std::nullopt;
        return fs::path(all.back()["path"].get<std::string>());
    }

    // Shortcut, a region dragged over the moving window, Start.
    void selectAndStart(std::array<int, 4> corners = {300, 250, 700, 550}) {
        run({"key", "super+shift+6"});
        ASSERT_TRUE(eventually([&] { return phase() == "selecting"; }, 10s)) << phase();
        ASSERT_TRUE(eventually([&] { return shown("selectionOverlay"); }));
        std::this_thread::sleep_for(700ms); // the overlay takes the keyboard and pointer
        const auto text = [](int v) { return std::to_string(v); };
        run({"mousemove", text(corners[0]), text(corners[1]), "mousedown", "1"});
        run({"mousemove", text((corners[0] + corners[2]) / 2), text((corners[1] + corners[3]) / 2)});
        run({"mousemove", text(corners[2]), text(corners[3]), "mouseup", "1"});
        ASSERT_TRUE(eventually([&] { return phase() == "ready"; }, 5s)) << phase();
        std::optional<std::array<int, 2>> start;
        ASSERT_TRUE(eventually([&] { return (start = controlCentre("controlPanel", "startRecording")).has_value(); }))
            << "no Start button on the panel";
        click(*start);
    }
    // The same, then two seconds of recording.
    void recordTwoSeconds() {
        selectAndStart();
        ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
        std::this_thread::sleep_for(2s);
    }
    // The tray icon's own window, once the tray host has embedded it and shows it: a window named
    // "Movlark" inside the host's window, viewable, with the icon drawn (dark pixels on the host's
    // background).
    std::string trayIconWindow() {
        std::string icon;
        EXPECT_TRUE(eventually(
            [&] {
                const std::string host =
                    runProgram({xdotool_.string(), "search", "--onlyvisible", "--class", "trayer"}).out;
                if (host.empty()) return false;
                const std::string tree =
                    runProgram({"xwininfo", "-tree", "-id", host.substr(0, host.find('\n'))}).out;
                std::smatch embedded;
                if (!std::regex_search(tree, embedded, std::regex(R"((0x[0-9a-f]+) "Movlark": \(")")))
                    return false;
                icon = embedded[1];
                const std::string info = runProgram({"xwininfo", "-id", icon}).out;
                std::smatch x, y;
                if (info.find("Map State: IsViewable") == std::string::npos ||
                    !std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(\d+))")) ||
                    !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(\d+))")))
                    return false;
                const char* display = std::getenv("DISPLAY");
                const RunResult pixels = runProgram(
                    {"ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "16x16", "-i",
                     std::string(display ? display : ":0") + "+" + std::string(x[1]) + "," + std::string(y[1]),
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
                return std::count_if(pixels.out.begin(), pixels.out.end(),
                                     [](char v) { return uint8_t(v) < 100; }) > 8;
            },
            20s))
            << "the tray icon was never embedded and drawn";
        return icon;
    }
    // One click on the ready tray icon opens its menu.
    void openTrayMenu() {
        const std::string icon = trayIconWindow();
        ASSERT_FALSE(icon.empty());
        run({"mousemove", "--window", icon, "8", "8", "click", "1"});
        ASSERT_TRUE(eventually([&] { return shown("statusMenu"); }, 5s)) << "one click on the tray icon opened no menu";
    }
    // Types `path` into the file name field of the dialog `name` and confirms it with one Return,
    // the completion list open or not. Shown is not yet ready: the keys wait until the window
    // manager has given the dialog the keyboard, or on a busy machine they reach the window below
    // (a Return there can open the next dialog by itself).
    void confirmDialog(const std::string& name, const fs::path& path) {
        std::optional<std::array<int, 2>> field;
        ASSERT_TRUE(eventually([&] { return (field = controlCentre(name, "fileNameEdit")).has_value(); }, 20s))
            << "no " << name;
        ASSERT_TRUE(becomesActive(name)) << describeKeyboardFocus();
        click(*field);
        run({"key", "ctrl+a"});
        run({"type", "--delay", "10", path.string()});
        run({"key", "Return"});
        ASSERT_TRUE(eventually([&] { return !shown(name); }, 20s)) << name << " stayed open after Return";
    }

    // Whether gifsicle reads the file as a GIF of at least two images.
    void expectReadableGIF(const fs::path& file) {
        const RunResult info = runProgram({gifsicle_.string(), "--info", file.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        std::smatch images;
        ASSERT_TRUE(std::regex_search(info.out, images, std::regex(R"((\d+) images)"))) << info.out;
        EXPECT_GE(std::stoi(images[1]), 2) << info.out;
    }
    // Whether the library has an entry for the file.
    static bool inLibrary(const fs::path& file) {
        for (const GIFHistoryEntry& entry : GIFHistoryManager::loadEntries())
            if (GIFEntryActions::resolve(entry.id) == file) return true;
        return false;
    }
    // Finished recordings left directly in the application's private temporary folder.
    static int recordingsInPrivateFolder() {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const fs::path folder = fs::path(cache ? cache : "") / "movlark" / "tmp";
        int found = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".gif") ++found;
        return found;
    }
    // The grey levels (0 black … 255 white) of a screen rectangle as the display shows it.
    static std::string screenGrey(const nlohmann::json& r) {
        const char* display = std::getenv("DISPLAY");
        const RunResult grab = runProgram(
            {"ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
             std::to_string(int(r["width"])) + "x" + std::to_string(int(r["height"])), "-i",
             std::string(display ? display : ":0") + "+" + std::to_string(int(r["x"])) + "," +
                 std::to_string(int(r["y"])),
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        EXPECT_EQ(grab.exitCode, 0) << grab.err;
        return grab.out;
    }
    // A rectangle of a shown window's control, as the trace has it.
    std::optional<nlohmann::json> controlRect(const std::string& window, const std::string& control) const {
        auto record = lastWindow(window);
        if (!record || (*record)["visible"] != true) return std::nullopt;
        for (const auto& [name, r] : (*record)["controls"].items())
            if (name == control) return r;
        return std::nullopt;
    }
    // Whether the buttons named `controls` of the dialog `window` are what the display shows
    // there: a push button is light with dark lettering; the progress panel covering one would be
    // dark all over. One grab of the rectangle around them all (a grab takes seconds on a busy
    // machine); `seen` says what each button's part of it held, for a failure's message.
    bool buttonsOnScreen(const std::string& window, const std::vector<std::string>& controls,
                         std::string& seen) const {
        std::vector<nlohmann::json> rects;
        for (const std::string& control : controls) {
            std::optional<nlohmann::json> r = controlRect(window, control);
            if (!r) {
                seen = control + " is not shown";
                return false;
            }
            rects.push_back(std::move(*r));
        }
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const nlohmann::json& r : rects) {
            left = std::min(left, int(r["x"]));
            top = std::min(top, int(r["y"]));
            right = std::max(right, int(r["x"]) + int(r["width"]));
            bottom = std::max(bottom, int(r["y"]) + int(r["height"]));
        }
        const int width = right - left;
        const std::string grey =
            screenGrey({{"x", left}, {"y", top}, {"width", width}, {"height", bottom - top}});
        if (grey.size() != static_cast<size_t>(width) * static_cast<size_t>(bottom - top)) {
            seen = "no picture of the display";
            return false;
        }
        bool all = true;
        std::ostringstream what;
        for (size_t i = 0; i < rects.size(); ++i) {
            const int x0 = int(rects[i]["x"]) - left, y0 = int(rects[i]["y"]) - top;
            long light = 0, dark = 0, pixels = 0;
            for (int y = y0; y < y0 + int(rects[i]["height"]); ++y)
                for (int x = x0; x < x0 + int(rects[i]["width"]); ++x, ++pixels) {
                    const auto v = uint8_t(grey[static_cast<size_t>(y) * width + x]);
                    light += v > 150;
                    dark += v < 100;
                }
            all &= light * 2 > pixels && dark > 0;
            what << controls[i] << ": " << light << " light and " << dark << " dark of " << pixels << "; ";
        }
        seen = what.str();
        return all;
    }
    // What another program pasting from the clipboard is offered, or gets as `target`.
    std::string clipboard(const std::string& target) {
        const RunResult result =
            runProgram({"timeout", "10", xclip_.string(), "-selection", "clipboard", "-o", "-t", target});
        EXPECT_EQ(result.exitCode, 0) << target << ": " << result.err;
        return result.out;
    }

    std::unique_ptr<DBusSession> bus_;
    std::unique_ptr<BackgroundProcess> server_;
    std::unique_ptr<BackgroundProcess> tray_;
    std::unique_ptr<ForeignWindow> moving_;
    std::unique_ptr<BackgroundProcess> app_;
    fs::path notices_;
    fs::path tracePath_;
    fs::path xdotool_;
    fs::path gifsicle_;
    fs::path xclip_;
    ScopedEnvironment environment_;
};

TEST_F(HandOverJourney, SaveThroughTheDialogSaveToTheDefaultFolderAndCopy) {
    startApp();
    const fs::path chosen = makeTempDir("chosen") / "journey.gif";

    // S, the save dialog, a typed path, Return.
    recordTwoSeconds();
    run({"key", "s"});
    ASSERT_TRUE(eventually([&] { return shown("saveDialog"); }, 60s)) << "no save dialog; phase " << phase();
    confirmDialog("saveDialog", chosen);
    ASSERT_TRUE(eventually([&] { return fs::exists(chosen) && phase() == "idle"; }, 20s))
        << "nothing saved at " << chosen << "; phase " << phase();
    EXPECT_FALSE(shown("saveDialog"));
    expectReadableGIF(chosen);
    EXPECT_TRUE(eventually([&] { return inLibrary(chosen); })) << "the library does not list " << chosen;
    EXPECT_TRUE(eventually([&] { return count(notices(), R"("GIF Saved" "Saved to journey.gif")") == 1; }))
        << notices();
    EXPECT_EQ(recordingsInPrivateFolder(), 0) << "a recording stayed in the private folder";

    // With a default save folder: no dialog, the file lands there under a date-stamped name.
    const fs::path folder = makeTempDir("default-folder");
    SettingsManager::setDefaultSaveLocation(folder);
    const std::size_t dialogsBefore = trace("window").size();
    recordTwoSeconds();
    run({"key", "s"});
    ASSERT_TRUE(eventually(
        [&] {
            auto output = lastOutput();
            return output && output->parent_path() == folder && phase() == "idle";
        },
        60s))
        << "nothing saved into " << folder;
    const fs::path saved = *lastOutput();
    EXPECT_TRUE(std::regex_match(saved.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d{6}_\d{3}\.gif)")))
        << saved;
    expectReadableGIF(saved);
    EXPECT_TRUE(eventually([&] { return inLibrary(saved); }));
    EXPECT_TRUE(eventually([&] { return count(notices(), "\"GIF Saved\"") == 2; })) << notices();
    const auto windows = trace("window");
    for (std::size_t i = dialogsBefore; i < windows.size(); ++i)
        EXPECT_NE(windows[i].value("objectName", ""), "saveDialog") << "a dialog with a default folder";
    SettingsManager::setDefaultSaveLocation(std::nullopt);

    // Return: the copy, its notice, and the clipboard offering the image and the file.
    recordTwoSeconds();
    run({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return count(notices(), "\"GIF Copied\"") == 1 && phase() == "idle"; }, 60s))
        << notices();
    const std::string targets = clipboard("TARGETS");
    EXPECT_NE(targets.find("image/gif"), std::string::npos) << targets;
    EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
    std::string uri = clipboard("text/uri-list");
    while (!uri.empty() && (uri.back() == '\n' || uri.back() == '\r')) uri.pop_back();
    ASSERT_TRUE(uri.starts_with("file://")) << uri;
    const fs::path pasted = uri.substr(7);
    EXPECT_TRUE(fs::exists(pasted)) << pasted;
    EXPECT_EQ(clipboard("image/gif").size(), fs::file_size(pasted));
    const auto copied = lastOutput();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(eventually([&] { return inLibrary(*copied); })) << "the copy was not committed: " << *copied;

    // Shift+S: the share picker below the centre of the screen; Escape dismisses it, and the
    // recording stays in the library.
    recordTwoSeconds();
    run({"key", "shift+s"});
    ASSERT_TRUE(eventually([&] { return shown("sharePicker"); }, 60s)) << "no share picker; phase " << phase();
    const nlohmann::json picker = (*lastWindow("sharePicker"))["rect"];
    EXPECT_NEAR(int(picker["x"]), 640, 2) << picker.dump();
    EXPECT_NEAR(int(picker["y"]), 401, 2) << picker.dump();
    run({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !trace("share").empty() && !shown("sharePicker"); }, 10s));
    EXPECT_TRUE(trace("share").back()["chosen"].is_null());
    EXPECT_EQ(phase(), "idle");
    const auto sharedFile = fs::path(trace("share").back()["path"].get<std::string>());
    EXPECT_TRUE(eventually([&] { return inLibrary(sharedFile); })) << sharedFile;
    EXPECT_FALSE(shown("sharePickerAnchor"));

    EXPECT_EQ(notices().find("Recording Error"), std::string::npos) << notices();
    ::kill(app_->pid(), SIGTERM);
    EXPECT_EQ(app_->wait(20s), 0) << "the application did not quit cleanly";
}

// A WebP recording: its copy's notice names WebP and the clipboard offers the file to file
// managers as well; while a save dialog waits the tray says it is saving, and cancelling the dialog
// keeps the recording in the library, with a notice saying so.
TEST_F(HandOverJourney, AWebPCopyAndACancelledSave) {
    SettingsManager::store().setString(PreferenceKey::outputFormat, "webp");
    startApp();

    recordTwoSeconds();
    run({"key", "Return"});
    ASSERT_TRUE(eventually(
        [&] { return count(notices(), R"("WebP Copied" "WebP with )") == 1 && phase() == "idle"; }, 60s))
        << notices();
    const std::string targets = clipboard("TARGETS");
    EXPECT_NE(targets.find("image/webp"), std::string::npos) << targets;
    EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
    const std::string forFileManagers = clipboard("x-special/gnome-copied-files");
    ASSERT_TRUE(forFileManagers.starts_with("copy\nfile://")) << forFileManagers;
    EXPECT_TRUE(fs::exists(forFileManagers.substr(12))) << forFileManagers;

    recordTwoSeconds();
    run({"key", "s"});
    ASSERT_TRUE(eventually([&] { return shown("saveDialog"); }, 60s)) << "no save dialog; phase " << phase();
    EXPECT_TRUE(eventually([&] {
        const auto items = trace("statusItem");
        return !items.empty() && items.back()["toolTip"] == "Movlark \u2014 Saving";
    })) << "the tray does not say it is saving";
    std::optional<std::array<int, 2>> field;
    ASSERT_TRUE(eventually([&] { return (field = controlCentre("saveDialog", "fileNameEdit")).has_value(); }));
    click(*field);
    run({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !shown("saveDialog") && phase() == "idle"; }, 20s))
        << "the dialog stayed open; phase " << phase();
    EXPECT_TRUE(eventually([&] {
        return count(notices(), R"("Recording Kept in Library" "Saving was cancelled. The WebP recording)") == 1;
    })) << notices();
    const auto outputs = trace("output");
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back().value("kept", false), true) << outputs.back().dump();
    const fs::path kept = outputs.back()["path"].get<std::string>();
    EXPECT_EQ(kept.extension(), ".webp");
    EXPECT_TRUE(eventually([&] { return inLibrary(kept); })) << "the library does not list " << kept;
    EXPECT_EQ(notices().find("Recording Error"), std::string::npos) << notices();
}

// The shortcut pressed again by habit during the encoding asks before anything is lost (the
// panel's own question, above the panel with its buttons in view); "Keep Encoding" goes on, and a
// question left open goes away when the encoding ends, the recording handed over as usual. The
// tray and the panel name the format being written (WebP here). Discard, asked from the panel's
// Cancel, ends the recording with nothing handed over. Each encoding is held at its start
// (MOVLARK_TEST_HOLD) until the test has asked what it needs to ask during it, however fast the
// build and machine would finish it.
TEST_F(HandOverJourney, TheShortcutDuringEncodingAsksAndNothingIsLostUnasked) {
    SettingsManager::store().setString(PreferenceKey::outputFormat, "webp");
    // Encodings that last some seconds: the finest quality, each image all new.
    SettingsManager::store().setString(PreferenceKey::qualityPreset, "custom");
    SettingsManager::store().setInteger(PreferenceKey::webpQuality, 100);
    SettingsManager::store().setBoolean(PreferenceKey::webpLossless, false);
    // Noise over the whole region, new in every image: the hardest thing to compress.
    const std::unique_ptr<BackgroundProcess> noise = openNoiseWindow(300, 250, 400, 300);
    const fs::path release = makeTempDir("hold") / "release";
    ScopedEnvironment hold;
    hold.set("MOVLARK_TEST_HOLD", "encoding.begin").set("MOVLARK_TEST_HOLD_RELEASE", release.string());
    startApp();
    const std::string question = "encodingPanel.cancelConfirm";
    // Ten seconds recorded and stopped with Return; back once the encoding waits at its start.
    const auto recordTenSecondsAndHoldTheEncoding = [&] {
        const std::size_t holdsBefore = trace("hold").size();
        selectAndStart();
        ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
        std::this_thread::sleep_for(10s);
        run({"key", "Return"});
        ASSERT_TRUE(
            eventually([&] { return phase() == "encoding" && trace("hold").size() > holdsBefore; }, 60s))
            << "the encoding did not reach its start; phase " << phase();
    };
    // The held encoding goes on once the release file exists.
    const auto releaseTheEncoding = [&] {
        ASSERT_TRUE(std::ofstream(release).good()) << release;
        ASSERT_TRUE(eventually([&] { return trace("hold").back().value("released", false); }, 10s))
            << "the encoding was not released";
        fs::remove(release);
    };

    recordTenSecondsAndHoldTheEncoding();
    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return shown(question); }, 10s))
        << "no question; phase " << phase() << ", outputs " << trace("output").size();
    ASSERT_EQ(phase(), "encoding");
    EXPECT_TRUE(trace("output").empty()) << "handed over before the question was answered";

    // The tray and the panel say WebP, never GIF.
    bool trayNamesWebP = false;
    for (const auto& item : trace("statusItem")) {
        EXPECT_EQ(item["toolTip"].get<std::string>().find("GIF"), std::string::npos) << item.dump();
        trayNamesWebP |= item["toolTip"] == "Movlark \u2014 Encoding WebP";
    }
    EXPECT_TRUE(trayNamesWebP);
    // (The trace holds each text the first time it is served: the panel's GIF words of launch.)
    bool panelNamesWebP = false;
    for (const auto& text : trace("text"))
        panelNamesWebP |= text["key"] == "encodingPanel.label.webp" && text["text"] == "Encoding WebP\u2026";
    EXPECT_TRUE(panelNamesWebP);

    // Both buttons are in view, above the panel, and Keep Encoding keeps it.
    // What the looks saw, each new sight with the time since the question was asked.
    std::string seen, sights;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually(
        [&] {
            const auto at = std::chrono::steady_clock::now() - asked;
            const std::string before = seen;
            const bool shown = buttonsOnScreen(
                question, {"encodingPanel.cancelConfirm.keep", "encodingPanel.cancelConfirm.discard"}, seen);
            if (seen != before)
                sights += "\n  +" +
                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at).count()) +
                          " ms: " + seen;
            return shown;
        },
        15s))
        << "the question's buttons are covered; the looks saw" << sights << "\n"
        << lastWindow(question)->dump() << "\npanel "
        << (lastWindow("encodingPanel") ? lastWindow("encodingPanel")->dump() : "none");
    std::optional<std::array<int, 2>> keep = controlCentre(question, "encodingPanel.cancelConfirm.keep");
    ASSERT_TRUE(keep);
    click(*keep);
    ASSERT_TRUE(eventually([&] { return !shown(question); }, 5s))
        << "Keep Encoding did not close the question";
    EXPECT_EQ(phase(), "encoding");

    // Asked again from the panel and left open: the encoding's end takes the question away.
    std::optional<std::array<int, 2>> cancel;
    ASSERT_TRUE(eventually(
        [&] { return (cancel = controlCentre("encodingPanel", "encodingPanel.cancel")).has_value(); }));
    click(*cancel);
    ASSERT_TRUE(eventually([&] { return shown(question); }, 10s))
        << "Cancel asked nothing; phase " << phase();
    releaseTheEncoding();
    ASSERT_TRUE(eventually([&] { return phase() == "idle"; }, 120s)) << phase();
    EXPECT_TRUE(eventually([&] { return !shown(question); }, 5s))
        << "a stale question stayed after the encoding";
    ASSERT_TRUE(eventually([&] { return count(notices(), R"("WebP Copied")") == 1; }, 20s)) << notices();
    ASSERT_EQ(trace("output").size(), 1u);

    // Discard, chosen from the panel, throws this one away, and the encoding let go on after it
    // hands nothing over.
    recordTenSecondsAndHoldTheEncoding();
    ASSERT_TRUE(eventually(
        [&] { return (cancel = controlCentre("encodingPanel", "encodingPanel.cancel")).has_value(); }));
    click(*cancel);
    std::optional<std::array<int, 2>> discard;
    ASSERT_TRUE(eventually(
        [&] {
            return (discard = controlCentre(question, "encodingPanel.cancelConfirm.discard")).has_value();
        },
        10s))
        << "no question; phase " << phase();
    ASSERT_TRUE(eventually(
        [&] { return buttonsOnScreen(question, {"encodingPanel.cancelConfirm.discard"}, seen); }, 15s))
        << "Discard is covered: " << seen;
    click(*discard);
    EXPECT_TRUE(eventually([&] { return phase() == "idle" && !shown(question); }, 10s)) << phase();
    releaseTheEncoding();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(trace("output").size(), 1u) << "a discarded recording was handed over";
    EXPECT_EQ(count(notices(), R"("WebP Copied")"), 1) << notices();
    const auto said = trace("announce");
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const nlohmann::json& a) {
        return a["text"] == "Recording discarded";
    })) << "the discard was not announced";
}

// Full screen started from the tray leaves the keyboard with the other program: the recording
// announces what works wherever the focus is (the control panel and the shortcut), and the
// shortcut it names does stop it.
TEST_F(HandOverJourney, FullScreenFromTheTrayAnnouncesWhatWorksAndTheShortcutStopsIt) {
    startApp();
    openTrayMenu();
    run({"key", "f"});
    ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
    // The announcement follows the phase into the trace, a moment later on a loaded machine.
    std::string started;
    EXPECT_TRUE(eventually([&] {
        for (const auto& a : trace("announce"))
            if (a["text"].get<std::string>().rfind("Recording full screen.", 0) == 0) started = a["text"];
        return !started.empty();
    }, 10s)) << "the full-screen recording was not announced";
    EXPECT_EQ(started, "Recording full screen. Use the control panel to pause, save or stop. Press Shift+Super+6 "
                       "to stop.");
    std::this_thread::sleep_for(2s);
    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return !trace("output").empty() && phase() == "idle"; }, 60s)) << phase();
    EXPECT_TRUE(eventually([&] { return count(notices(), R"("GIF Copied")") == 1; })) << notices();
}

// Settings opened from the tray during a region recording lies above the recording's border and
// control panel, and a click on a setting over the panel changes the setting, not the recording.
// The tray then says what its first item does (stop and copy), and the control panel goes the
// moment encoding starts.
TEST_F(HandOverJourney, DuringARecordingSettingsStayAboveAndTheTraySaysItStops) {
    startApp();
    // Found while it shows its plain picture; the recording's picture blinks.
    const std::string icon = trayIconWindow();
    ASSERT_FALSE(icon.empty());
    const auto openMenu = [&] {
        run({"mousemove", "--window", icon, "8", "8", "click", "1"});
        return eventually([&] { return shown("statusMenu"); }, 5s);
    };
    recordTwoSeconds(); // the region 300,250 to 700,550
    ASSERT_TRUE(openMenu()) << "a click on the tray icon opened no menu";
    run({"key", "ctrl+comma"});
    ASSERT_TRUE(eventually([&] { return shown("settingsWindow"); }, 10s)) << "no settings window";
    ASSERT_TRUE(becomesActive("settingsWindow"));
    const nlohmann::json settings = (*lastWindow("settingsWindow"))["rect"];
    const int left = settings["x"], top = settings["y"], right = left + int(settings["width"]);
    ASSERT_TRUE(left > 340 && right > 720 && top < 240) << settings.dump() << ": the region must cross it";

    // The border's top edge: its blue shows left of the window and not across it.
    const auto borderPixels = [](int x0, int x1) {
        const char* display = std::getenv("DISPLAY");
        const RunResult strip = runProgram({"ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0",
                                            "-video_size", std::to_string(x1 - x0) + "x9", "-i",
                                            std::string(display ? display : ":0") + "+" + std::to_string(x0) + ",246",
                                            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        int blue = 0;
        for (std::size_t p = 0; p + 2 < strip.out.size(); p += 3)
            if (uint8_t(strip.out[p]) < 90 && uint8_t(strip.out[p + 2]) > 170) ++blue;
        return blue;
    };
    EXPECT_TRUE(eventually([&] { return borderPixels(left + 10, 690) == 0; }, 5s))
        << "the border is drawn over the settings window";
    EXPECT_GT(borderPixels(310, left - 10), 10) << "no border left of the settings window";

    // A setting lying over the control panel.
    const nlohmann::json panel = (*lastWindow("controlPanel"))["rect"];
    std::optional<std::array<int, 2>> toggle;
    std::string toggleName;
    const nlohmann::json settingsControls = (*lastWindow("settingsWindow"))["controls"];
    for (const auto& [name, r] : settingsControls.items()) {
        const int x = int(r["x"]) + 10, y = int(r["y"]) + int(r["height"]) / 2;
        if (name.rfind("settings.toggle.", 0) == 0 && x > int(panel["x"]) &&
            x < int(panel["x"]) + int(panel["width"]) && y > int(panel["y"]) &&
            y < int(panel["y"]) + int(panel["height"])) {
            toggle = std::array<int, 2>{x, y};
            toggleName = name;
        }
    }
    ASSERT_TRUE(toggle) << "no setting over the control panel at " << panel.dump();
    const std::string key = toggleName.substr(std::string("settings.toggle.").size());
    const bool before = SettingsManager::store().boolean(key).value_or(false);
    click(*toggle);
    EXPECT_TRUE(eventually([&] { return SettingsManager::store().boolean(key).value_or(false) != before; }, 5s))
        << "the click did not reach " << toggleName;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(phase(), "recording") << "the click reached the control panel";
    SettingsManager::store().remove(key);

    // The tray's first item now stops and copies, under its own name.
    ASSERT_TRUE(openMenu()) << "a click on the tray icon opened no menu";
    run({"key", "r"});
    ASSERT_TRUE(eventually([&] { return phase() != "recording"; }, 10s));
    const auto chosen = trace("statusMenu");
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.back()["item"], "statusBar.menu.stopAndCopy");
    ASSERT_TRUE(eventually([&] { return !trace("output").empty() && phase() == "idle"; }, 60s)) << phase();
    // The control panel went while the recording was still being encoded.
    double encodingFrom = 0, encodingTo = 0;
    for (const auto& record : trace("phase")) {
        if (record["phase"] == "encoding") encodingFrom = record["t"];
        else if (encodingFrom > 0 && encodingTo == 0) encodingTo = record["t"];
    }
    bool hiddenWhileEncoding = false;
    for (const auto& record : trace("window"))
        if (record.value("objectName", "") == "controlPanel" && record["visible"] == false &&
            record["t"].get<double>() >= encodingFrom && record["t"].get<double>() < encodingTo)
            hiddenWhileEncoding = true;
    EXPECT_TRUE(hiddenWhileEncoding) << "the control panel stayed into encoding";
    EXPECT_TRUE(eventually([&] { return count(notices(), R"("GIF Copied")") == 1; })) << notices();
}

// A capture that cannot start (its frame file cannot be made: the private folder is not a real
// folder) posts one "Recording Error" notice with the reason, and the capture ends.
TEST_F(HandOverJourney, AStartThatFailsPostsOneRecordingError) {
    startApp();
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr);
    const fs::path folder = fs::path(cache) / "movlark" / "tmp";
    const fs::path aside = folder.string() + ".aside";
    fs::create_directories(folder);
    fs::rename(folder, aside);
    fs::create_directory_symlink(aside, folder);
    selectAndStart();
    const std::string expected = "\"Recording Error\" \"Failed to start recording: Couldn't create the temporary file "
                                 "for this recording. Check that your disk has free space and try again. "
                                 "Reason: Not a directory.\"";
    EXPECT_TRUE(eventually([&] { return count(notices(), expected) == 1 && phase() == "idle"; }, 20s))
        << notices() << "; phase " << phase();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count(notices(), "\"Recording Error\""), 1) << notices();
    fs::remove(folder);
    fs::rename(aside, folder);
}

// With the trace on, file dialogs confirmed with Return (their completer popup may still be
// open as they go) never take the application down: Open GIF... from the tray here, the default
// save location's Choose... below.
TEST_F(HandOverJourney, OpenGIFConfirmedWithReturnAgainAndAgain) {
    const fs::path dir = makeTempDir("dialogs");
    const fs::path gif = dir / "open me.gif";
    const RunResult made = runProgram({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=64x48:rate=10", "-frames:v", "3", gif.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    startApp();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("Open GIF, round " + std::to_string(round));
        openTrayMenu();
        run({"key", "Down", "Down", "Down", "Down", "Return"});
        ASSERT_TRUE(eventually([&] { return shown("openGIFPanel"); }, 10s)) << "no Open GIF dialog";
        confirmDialog("openGIFPanel", gif);
        ASSERT_EQ(app_->wait(0ms), std::nullopt) << "the application ended";
        // The file opens in a viewer once decoded; it is closed again (Escape), so no window
        // comes forward later while the next dialog has the keys.
        ASSERT_TRUE(eventually([&] { return shown("viewerWindow"); }, 20s)) << "the GIF was not opened";
        // Escape reaches the window that holds the keys: shown is not yet active, and on a busy
        // machine the window manager may still be handing the focus over from the dialog.
        ASSERT_TRUE(becomesActive("viewerWindow")) << describeKeyboardFocus();
        run({"key", "Escape"});
        ASSERT_TRUE(eventually([&] { return !shown("viewerWindow"); }, 10s)) << "the viewer stayed open";
    }

}

TEST_F(HandOverJourney, SaveLocationChosenWithReturnAgainAndAgain) {
    const fs::path folder = makeTempDir("save-here");
    app_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{MOVLARK_APP_PROGRAM, "--no-splash", "--uitesting-open-settings"}, true);
    ASSERT_TRUE(eventually([&] { return shown("settingsWindow"); }, 30s)) << "no settings window";
    // The save location sits low on the General tab: scrolled into view as a person would, and
    // looked up again each time (a chosen folder changes the row).
    auto findChoose = [&] {
        std::optional<std::array<int, 2>> choose;
        EXPECT_TRUE(eventually(
            [&] {
                if ((choose = controlCentre("settingsWindow", "settings.button.choose"))) return true;
                const nlohmann::json r = (*lastWindow("settingsWindow"))["rect"];
                run({"mousemove", std::to_string(int(r["x"]) + int(r["width"]) / 2),
                     std::to_string(int(r["y"]) + int(r["height"]) / 2), "click", "--repeat", "3", "5"});
                return false;
            },
            30s))
            << "no Choose... in the settings window: " << lastWindow("settingsWindow")->dump();
        return choose;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("Choose, round " + std::to_string(round));
        // The closed dialog hands the keys back to the settings window: until it has them, the
        // dialog may still cover the button in the server's eyes, and a click there is lost.
        ASSERT_TRUE(becomesActive("settingsWindow")) << describeKeyboardFocus();
        // The row settles after the last choice (the chosen folder changes it; the trace follows
        // every move): the button's place counts once it stayed put for 300 ms.
        std::optional<std::array<int, 2>> choose = findChoose();
        ASSERT_TRUE(choose);
        for (int look = 0; look < 30; ++look) {
            std::this_thread::sleep_for(300ms);
            const std::optional<std::array<int, 2>> again = controlCentre("settingsWindow", "settings.button.choose");
            if (again == choose) break;
            if (again) choose = again;
        }
        click(*choose);
        // On two loaded cores the server has lost a click here now and then (one round in a few
        // hundred) while the window manager was still restacking after the last dialog: a person
        // clicks again when nothing happens, and so does this test, once.
        if (!eventually([&] { return shown("saveLocationPanel"); }, 10s)) {
            ASSERT_TRUE(becomesActive("settingsWindow")) << describeKeyboardFocus();
            if (const auto again = controlCentre("settingsWindow", "settings.button.choose")) choose = again;
            click(*choose);
        }
        ASSERT_TRUE(eventually([&] { return shown("saveLocationPanel"); }, 10s)) << "no folder dialog";
        confirmDialog("saveLocationPanel", folder);
        ASSERT_EQ(app_->wait(0ms), std::nullopt) << "the application ended";
    }
    EXPECT_TRUE(eventually([&] { return SettingsManager::defaultSaveLocation() == folder; }));
}

// A window closed while it is recorded ends the recording there: it stops by itself within a
// moment (not after the inactivity limit), says why, and the recording up to the close is handed
// over as after a stop, its picture ending where the window went rather than held on.
TEST_F(HandOverJourney, AWindowClosedWhileRecordedEndsTheRecordingThere) {
    startApp();
    auto window = std::make_unique<ForeignWindow>(ForeignWindow::open(
        "200,40,40", "900,120,300,200", {"--animate", "20", "--title", "closing window"}));
    std::this_thread::sleep_for(1s);
    openTrayMenu();
    run({"key", "w"});
    ASSERT_TRUE(eventually([&] { return phase() == "selecting" && shown("windowPicker"); }, 10s)) << phase();
    std::this_thread::sleep_for(700ms); // the picker takes the pointer
    click({1050, 220});
    ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
    std::this_thread::sleep_for(3s);

    window.reset(); // the program ends, and its window with it
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return phase() == "encoding" || phase() == "idle"; }, 5s))
        << "the recording went on after its window closed; phase " << phase();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
    ASSERT_TRUE(eventually([&] { return phase() == "idle" && lastOutput().has_value(); }, 60s)) << phase();
    EXPECT_TRUE(eventually([&] {
        return notices().find("the window being recorded was closed") != std::string::npos;
    })) << notices();
    // The trace's times and the test's steady clock are both CLOCK_MONOTONIC.
    const auto phaseTime = [&](const std::string& name) {
        for (const auto& record : trace("phase"))
            if (record["phase"] == name) return record["t"].get<double>();
        return -1.0;
    };
    const double closedAt = std::chrono::duration<double>(closed.time_since_epoch()).count();
    const double recorded = closedAt - phaseTime("recording");
    const double stoppedLater = phaseTime("encoding") - closedAt;
    const double plays = playbackSeconds(*lastOutput());
    EXPECT_GT(plays, 1.5);
    // Held until the stop, the last picture would add the time the stop came after the close
    // (up to a second: the panel looks once a second).
    EXPECT_LT(plays, recorded + 0.1) << "the last picture was held past the close; the stop came "
                                     << stoppedLater << " s after it";
}

} // namespace
} // namespace movlark::test
