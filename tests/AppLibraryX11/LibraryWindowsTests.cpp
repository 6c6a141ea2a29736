#include "AppLibrary/LibraryTestFiles.hpp"
#include "Foundation/Uuid.hpp"
#include "Library/Bookmark.hpp"
#include "Library/GIFHistoryEntry.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11Grabber.hpp"
#include "support/ActiveWindow.hpp"
#include "support/AppUnderTest.hpp"
#include "support/Eventually.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A GIF of `count` frames of width × height, each a solid colour of its own, shown 0.1 s each.
std::filesystem::path writeGIF(const std::filesystem::path& file, int count, int width, int height) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {240, 240, 240}};
    for (int i = 0; i < count; ++i)
        gif.images.push_back(solidGIFImage(0, 0, width, height, static_cast<uint8_t>(i % 4)));
    writeFileBytes(file, gif.bytes());
    return file;
}

// Runs movlark-app on a private X server with openbox, as a person would start it, and sees
// what it shows through its trace, xdotool and screenshots.
class LibraryWindows : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        app_ = std::make_unique<AppUnderTest>();
        app_->environment().set("MOVLARK_REDUCE_MOTION", "0");
        xdotool_ = requireProgram("xdotool", "xdotool");
    }
    void TearDown() override {
        app_.reset();
        XvfbTest::TearDown();
    }

    std::vector<nlohmann::json> trace(const std::string& event) const { return app_->trace(event); }
    std::optional<nlohmann::json> lastWindow(const std::string& objectName) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record["objectName"] == objectName) last = record;
        return last;
    }
    std::optional<nlohmann::json> lastLibrary() const {
        const auto records = trace("library");
        if (records.empty()) return std::nullopt;
        return records.back();
    }

    BackgroundProcess& start(std::vector<std::string> args) { return app_->start(std::move(args)); }
    void stop(BackgroundProcess& app) { app_->stop(app); }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_.string());
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    static std::pair<int, int> centre(const nlohmann::json& rect) {
        return {rect["x"].get<int>() + rect["width"].get<int>() / 2,
                rect["y"].get<int>() + rect["height"].get<int>() / 2};
    }
    void clickAt(std::pair<int, int> point) {
        xdotool({"mousemove", std::to_string(point.first), std::to_string(point.second), "click", "1"});
    }

    // One screenshot of a screen rectangle, as a person would see it, less the pointer: x11grab
    // would draw the cursor over the very pixels the pointer rests on.
    Image screenshot(int x, int y, int width, int height) {
        const std::filesystem::path ffmpeg = requireProgram("ffmpeg", "ffmpeg");
        const std::filesystem::path out = makeTempDir("shot") / "shot.png";
        const RunResult result = runProgram(
            {ffmpeg.string(), "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
             std::to_string(width) + "x" + std::to_string(height), "-i",
             std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y),
             "-frames:v", "1", out.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return ImageCodec::readImage(out);
    }

    // Whether the screen shows `rgb` (each channel within a few levels) at `point`.
    bool shows(std::pair<int, int> point, std::array<int, 3> rgb) {
        const Image shot = screenshot(point.first - 2, point.second - 2, 4, 4);
        if (!shot) return false;
        const std::array<uint8_t, 4> bgra = shot.pixelBGRA(2, 2);
        return std::abs(bgra[2] - rgb[0]) <= 12 && std::abs(bgra[1] - rgb[1]) <= 12 &&
               std::abs(bgra[0] - rgb[2]) <= 12;
    }

    // The window X holds active: the process that made it (_NET_WM_PID) and where it is on the
    // screen, inside the window manager's frame. None while no window is active.
    struct ActiveClient {
        pid_t pid;
        nlohmann::json rect;
    };
    static std::optional<ActiveClient> activeClient() {
        const std::optional<uint32_t> window = activeWindow();
        if (!window || *window == XCB_NONE) return std::nullopt;
        X11Connection x;
        xcb_connection_t* c = x.get();
        auto pid =
            fetchReply(c, xcb_get_property_reply,
                       xcb_get_property(c, 0, *window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1));
        auto size = fetchReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, *window));
        auto origin = fetchReply(c, xcb_translate_coordinates_reply,
                                 xcb_translate_coordinates(c, *window, x.root(), 0, 0));
        if (!pid || xcb_get_property_value_length(pid.get()) != 4 || !size || !origin) return std::nullopt;
        return ActiveClient{
            static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get()))),
            {{"x", int(origin->dst_x)},
             {"y", int(origin->dst_y)},
             {"width", int(size->width)},
             {"height", int(size->height)}}};
    }

    std::unique_ptr<AppUnderTest> app_;
    std::filesystem::path xdotool_;
};

TEST_F(LibraryWindows, HomeWindowKeysLayoutAndHover) {
    // Three recordings the library keeps itself (so removing one deletes its file), the newest
    // last; 320 × 160 frames that change colour every 0.1 s.
    const std::filesystem::path source = makeTempDir("captures");
    std::vector<std::filesystem::path> kept;
    for (const char* name : {"first.gif", "second.gif", "third.gif"}) {
        auto committed = GIFHistoryManager::commitEphemeralCapture(writeGIF(source / name, 8, 320, 160));
        ASSERT_TRUE(committed) << name;
        kept.push_back(*committed);
    }

    BackgroundProcess& home = start({"--show-home"});
    std::optional<nlohmann::json> window;
    ASSERT_TRUE(eventually(
        [&] {
            window = lastWindow("homeWindow");
            return window && (*window)["visible"] == true;
        },
        20s));
    EXPECT_EQ((*window)["title"], "Movlark");
    EXPECT_EQ((*window)["rect"]["width"], 720);
    EXPECT_EQ((*window)["rect"]["height"], 520);

    std::optional<nlohmann::json> library;
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            return library && (*library)["cells"].size() == 3 && !(*library)["cells"][0]["rect"].is_null();
        },
        10s));
    EXPECT_EQ((*library)["layout"], "grid");
    EXPECT_TRUE((*library)["selected"].is_null());
    std::vector<std::string> names;
    for (const auto& cell : (*library)["cells"])
        names.push_back(cell["filename"]);
    EXPECT_EQ(names, (std::vector<std::string>{"third.gif", "second.gif", "first.gif"})) << "newest first";
    const std::string third = (*library)["cells"][0]["id"], second = (*library)["cells"][1]["id"],
                      first = (*library)["cells"][2]["id"];

    // Nothing is clicked before the window is there as a person would find it: mapped, placed
    // and made active by the window manager (the active window is the program's, where the trace
    // last put it), and drawn, the cell to click showing its recording's first frame (red) at
    // the point clicked. Until then a click may reach whatever was on the screen before.
    const std::pair<int, int> cell = centre((*library)["cells"][0]["rect"]);
    std::optional<ActiveClient> active;
    ASSERT_TRUE(eventually(
        [&] {
            active = activeClient();
            window = lastWindow("homeWindow");
            return active && active->pid == home.pid() && active->rect == (*window)["rect"] &&
                   shows(cell, {230, 30, 30});
        },
        20s))
        << "active: " << (active ? std::to_string(active->pid) + " " + active->rect.dump() : "none")
        << "; the home window (pid " << home.pid() << ") traced at " << (*window)["rect"].dump() << "; "
        << describeKeyboardFocus();

    // A click selects; Down stays on the grid's only row; Right moves on; Delete removes the
    // selected one and selects the next.
    clickAt(cell);
    EXPECT_TRUE(eventually([&] { return lastLibrary().value_or(nullptr)["selected"] == third; }, 10s));
    xdotool({"key", "Down"});
    xdotool({"key", "Right"});
    EXPECT_TRUE(eventually([&] { return lastLibrary().value_or(nullptr)["selected"] == second; }, 10s));
    xdotool({"key", "Delete"});
    EXPECT_TRUE(eventually(
        [&] {
            auto now = lastLibrary();
            return now && (*now)["cells"].size() == 2 && (*now)["selected"] == first;
        },
        10s));
    EXPECT_FALSE(std::filesystem::exists(kept[1])) << "deleting the entry deletes the library's own copy";
    EXPECT_TRUE(std::filesystem::exists(kept[0]));
    xdotool({"key", "Return"});
    EXPECT_TRUE(eventually(
        [&] {
            const auto opened = trace("open");
            return !opened.empty() && opened.back()["path"] == kept[0].string();
        },
        10s));

    // Hovering a thumbnail plays the recording in place: within 1.5 s the same spot shows the
    // colours of at least two of its frames, and nothing else.
    library = lastLibrary();
    const nlohmann::json rect = (*library)["cells"][0]["rect"];
    const int x = rect["x"].get<int>() + 90, y = rect["y"].get<int>() + 60;
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    const std::array<std::array<int, 3>, 4> frameColours = {
        {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {240, 240, 240}}};
    auto frameColour = [&](const std::array<uint8_t, 4>& bgra) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < frameColours.size(); ++i)
            if (std::abs(bgra[2] - frameColours[i][0]) <= 12 &&
                std::abs(bgra[1] - frameColours[i][1]) <= 12 && std::abs(bgra[0] - frameColours[i][2]) <= 12)
                return i;
        return std::nullopt;
    };
    // Read straight from the server, many times a second: a screenshot program starts too slowly
    // to see 1.5 s of playback.
    X11Connection display;
    X11Grabber grabber(display);
    std::set<std::size_t> seen;
    std::vector<std::string> strangers;
    const auto hoverStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - hoverStart < 1500ms && seen.size() < 2) {
        const PixelView view = grabber.grabScreen(PixelRect{x, y, 1, 1});
        const std::array<uint8_t, 4> pixel = {view.data[0], view.data[1], view.data[2], 255};
        if (const auto index = frameColour(pixel))
            seen.insert(*index);
        else
            strangers.push_back(std::to_string(pixel[2]) + "," + std::to_string(pixel[1]) + "," +
                                std::to_string(pixel[0]));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(seen.size(), 2u) << "the hovered thumbnail did not play its frames within 1.5 s";
    EXPECT_TRUE(strangers.empty()) << "colours that are no frame's: " << ::testing::PrintToString(strangers);

    // The list layout is stored and comes back in a new window.
    ASSERT_TRUE(lastWindow("homeWindow").value()["controls"].contains("home.layout.list"));
    clickAt(centre(lastWindow("homeWindow").value()["controls"]["home.layout.list"]));
    EXPECT_TRUE(eventually([&] { return lastLibrary().value_or(nullptr)["layout"] == "list"; }, 10s));
    EXPECT_EQ(PreferencesStore::standard().string("libraryLayout"), "list");
    stop(home);
    const std::size_t earlier = trace("library").size();
    start({"--show-home"});
    EXPECT_TRUE(eventually(
        [&] {
            auto now = lastLibrary();
            return trace("library").size() > earlier && (*now)["layout"] == "list" &&
                   (*now)["cells"].size() == 2;
        },
        20s));
}

// Entries another process adds while the home window is open (the developer tool, from a shell)
// show in it without any change of its own.
TEST_F(LibraryWindows, EntriesAddedByAnotherProcessShowInTheOpenHomeWindow) {
    const std::filesystem::path folder = makeTempDir("added");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 30; ++i)
        files.push_back(writeGIF(folder / ("added-" + std::to_string(i) + ".gif"), 2, 64, 48));
    start({"--show-home"});
    ASSERT_TRUE(eventually(
        [&] {
            auto window = lastWindow("homeWindow");
            return window && (*window)["visible"] == true;
        },
        20s));
    for (const std::filesystem::path& file : files) {
        const RunResult added = runProgram({MOVLARK_DEV_TOOL, "library", "add", file.string()});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }
    const auto last = std::chrono::steady_clock::now();
    std::optional<nlohmann::json> library;
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            return library && (*library)["cells"].size() == files.size();
        },
        30s))
        << "the window shows " << (library ? (*library)["cells"].size() : 0) << " of " << files.size();
    // For the record, not a condition: how long the window took after the last add.
    std::cout << "[ measured ] the window showed all " << files.size() << " entries "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last).count()
              << " ms after the last add\n";
    EXPECT_EQ((*library)["cells"][0]["filename"], "added-29.gif") << "newest first";
}

// Two files handed to the running application at once open two viewers, neither exactly over the
// other, both whole on the screen: where the X server has them, by their titles.
TEST_F(LibraryWindows, TwoFilesHandedOverOpenTwoViewersApartOnTheScreen) {
    const std::filesystem::path folder = makeTempDir("handed");
    const std::filesystem::path one = writeGIF(folder / "one.gif", 4, 320, 160);
    const std::filesystem::path two = writeGIF(folder / "two.gif", 4, 320, 160);
    start({"--no-splash"});
    ASSERT_TRUE(eventually([&] { return !trace("launch").empty(); }, 30s));
    BackgroundProcess& handing = start({one.string(), two.string()});
    EXPECT_EQ(handing.wait(20s), 0);

    // x, y, width, height of the shown window titled `title`, as xdotool reads it.
    auto geometry = [&](const std::string& title) -> std::optional<std::array<int, 4>> {
        const RunResult found =
            runProgram({xdotool_.string(), "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (found.exitCode != 0 || found.out.empty()) return std::nullopt;
        const RunResult shape = runProgram({xdotool_.string(), "getwindowgeometry", "--shell",
                                            found.out.substr(0, found.out.find('\n'))});
        std::map<std::string, int> values;
        std::istringstream lines(shape.out);
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos && line.substr(0, eq) != "SCREEN")
                values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
        if (values.size() < 5) return std::nullopt;
        return std::array<int, 4>{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    };
    std::optional<std::array<int, 4>> first, second;
    ASSERT_TRUE(eventually(
        [&] {
            first = geometry("one.gif");
            second = geometry("two.gif");
            return first && second && trace("viewer").size() == 2;
        },
        20s))
        << "the two viewers did not both show";
    EXPECT_NE(*first, *second) << "one viewer lies exactly over the other";
    EXPECT_TRUE(std::abs((*first)[0] - (*second)[0]) >= 20 || std::abs((*first)[1] - (*second)[1]) >= 20)
        << "the viewers are " << (*first)[0] << "," << (*first)[1] << " and " << (*second)[0] << ","
        << (*second)[1];
    const XvfbSession::Options screen;
    for (const auto& r : {*first, *second}) {
        EXPECT_GE(r[0], 0);
        EXPECT_GE(r[1], 0);
        EXPECT_LE(r[0] + r[2], screen.width);
        EXPECT_LE(r[1] + r[3], screen.height);
    }
}

TEST_F(LibraryWindows, FloatingThumbnailCornerTimeoutHoverAndClick) {
    const std::filesystem::path folder = makeTempDir("temporary");
    const std::filesystem::path timedOut = writeGIF(folder / "timed-out.gif", 4, 320, 180);
    BackgroundProcess& app = start({"--show-thumbnail", timedOut.string(), "--temporary"});

    // 160 × 90 still with a 6-point margin, resting 16 points from the bottom-right corner of
    // the 1280 × 800 screen, never taking the focus.
    std::optional<nlohmann::json> panel;
    ASSERT_TRUE(eventually(
        [&] {
            panel = lastWindow("floatingThumbnail");
            return panel && (*panel)["visible"] == true && (*panel)["rect"]["x"] == 1280 - 172 - 16;
        },
        20s))
        << (panel ? panel->dump() : "no panel");
    EXPECT_EQ((*panel)["rect"],
              (nlohmann::json{{"x", 1092}, {"y", 800 - 102 - 16}, {"width", 172}, {"height", 102}}));
    EXPECT_EQ((*panel)["title"], "Recent recording: timed-out.gif");
    const RunResult active = runProgram({xdotool_.string(), "getactivewindow", "getwindowname"});
    EXPECT_EQ(active.out.find("Recent recording"), std::string::npos) << "the panel took the focus";

    // Gone after 5 s with its temporary file.
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(std::filesystem::exists(timedOut));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(timedOut); }, 5s));
    // The file goes first and the record of it follows, a moment later on a busy machine.
    std::vector<nlohmann::json> dismissed;
    EXPECT_TRUE(eventually(
        [&] {
            dismissed = trace("thumbnail");
            return !dismissed.empty() && dismissed.back()["state"] != "shown";
        },
        5s));
    ASSERT_FALSE(dismissed.empty());
    EXPECT_EQ(dismissed.back()["state"], "dismissed");
    EXPECT_EQ(dismissed.back()["deleted"], true);

    // The pointer resting on it holds it; leaving starts the 5 s again. A second start hands
    // its arguments to the running program. The panel before it is last seen hidden at the same
    // place, so only a visible one at rest counts: a new one may still be sliding in.
    const std::filesystem::path held = writeGIF(folder / "held.gif", 4, 320, 180);
    const std::size_t before = trace("thumbnail").size();
    BackgroundProcess& second = start({"--show-thumbnail", held.string(), "--temporary"});
    EXPECT_EQ(second.wait(20s), 0);
    ASSERT_TRUE(eventually(
        [&] {
            panel = lastWindow("floatingThumbnail");
            return trace("thumbnail").size() > before && panel && (*panel)["visible"] == true &&
                   (*panel)["rect"]["x"] == 1092;
        },
        10s));
    xdotool({"mousemove", "1170", "740"});
    std::this_thread::sleep_for(7s);
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_EQ(trace("thumbnail").back()["state"], "shown");
    xdotool({"mousemove", "200", "200"});
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(held); }, 8s));

    // A click opens the file and keeps it.
    const std::filesystem::path clicked = writeGIF(folder / "clicked.gif", 4, 320, 180);
    BackgroundProcess& third = start({"--show-thumbnail", clicked.string(), "--temporary"});
    EXPECT_EQ(third.wait(20s), 0);
    ASSERT_TRUE(eventually(
        [&] {
            panel = lastWindow("floatingThumbnail");
            return trace("thumbnail").back()["path"] == clicked.string() && panel &&
                   (*panel)["visible"] == true && (*panel)["rect"]["x"] == 1092;
        },
        10s));
    clickAt({1170, 740});
    EXPECT_TRUE(eventually(
        [&] {
            const auto opened = trace("open");
            return !opened.empty() && opened.back()["path"] == clicked.string();
        },
        10s));
    EXPECT_TRUE(eventually([&] { return trace("thumbnail").back()["state"] == "dismissed"; }, 5s));
    EXPECT_EQ(trace("thumbnail").back()["deleted"], false);
    stop(app);
    EXPECT_TRUE(std::filesystem::exists(clicked));
}

// A library that names a pipe, an endless device and a folder, as an old library or another
// program could have left it (written into the stored form directly, since adding refuses
// them). The home window shows them without a picture, the workers that make thumbnails are not
// held by them (the good recording behind them still gets its picture and opens), and SIGTERM
// still ends the program.
TEST_F(LibraryWindows, EntriesThatAreNoRegularFileHoldNothingUp) {
    const std::filesystem::path folder = makeTempDir("hostile");
    const std::filesystem::path good = writeGIF(folder / "good.gif", 4, 320, 160);
    ASSERT_TRUE(GIFHistoryManager::createEntry(good, true));
    ASSERT_EQ(::mkfifo((folder / "pipe.gif").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.gif");
    std::filesystem::create_directory(folder / "folder.gif");
    std::vector<GIFHistoryEntry> entries = GIFHistoryManager::loadEntries();
    for (const char* name : {"pipe.gif", "pipe.mp4", "zero.gif", "folder.gif"}) {
        GIFHistoryEntry entry;
        entry.id = makeUUIDString();
        entry.filename = name;
        entry.createdAt = std::chrono::system_clock::now();
        entry.bookmarkData = Bookmark::create(folder / name, true);
        entries.insert(entries.begin(), std::move(entry));
    }
    ASSERT_TRUE(GIFHistoryManager::saveEntries(entries));

    BackgroundProcess& home = start({"--show-home"});
    std::optional<nlohmann::json> library;
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            return library && (*library)["cells"].size() == 5 && !(*library)["cells"][4]["rect"].is_null();
        },
        20s));
    EXPECT_EQ((*library)["cells"][4]["filename"], "good.gif");

    // The good recording, whose thumbnail is made after all the others, shows its first frame
    // (red) once the window is active; the others keep their placeholder.
    const std::pair<int, int> goodCell = centre((*library)["cells"][4]["rect"]);
    ASSERT_TRUE(eventually(
        [&] {
            const std::optional<ActiveClient> active = activeClient();
            return active && active->pid == home.pid() && shows(goodCell, {230, 30, 30});
        },
        20s))
        << "the good recording never got its thumbnail";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE((*library)["cells"][i]["filename"].get<std::string>());
        EXPECT_FALSE(shows(centre((*library)["cells"][i]["rect"]), {230, 30, 30}));
    }

    // It opens in the viewer, as a person would open it: selected with a click, then Return.
    clickAt(goodCell);
    ASSERT_TRUE(eventually([&] { return lastLibrary().value_or(nullptr)["selected"] == (*library)["cells"][4]["id"]; },
                           10s));
    const auto asked = std::chrono::steady_clock::now();
    xdotool({"key", "Return"});
    EXPECT_TRUE(eventually(
        [&] {
            const std::optional<nlohmann::json> viewer = lastWindow("viewerWindow");
            return viewer && (*viewer)["visible"] == true;
        },
        10s))
        << "the viewer did not open";
    std::cout << "viewer open after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                     .count()
              << " ms\n";

    // SIGTERM ends it (the bound tells an end from a hang; the program's own limit is 3 s).
    const auto terminated = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(home.pid(), SIGTERM), 0);
    EXPECT_EQ(home.wait(15s), 0);
    std::cout << "ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       terminated)
                     .count()
              << " ms after SIGTERM\n";
}

// A library of ten thousand entries, as an old store may hold (adding stops at 50). The home
// window shows its first cells with their pictures, and thumbnails are made for the cells in view
// and no others; a file handed to the running program meanwhile opens in a viewer; scrolling
// brings other cells with their pictures; after quitting every entry is still stored.
TEST_F(LibraryWindows, ATenThousandEntryLibraryPicturesOnlyWhatIsInView) {
    const std::filesystem::path folder = makeTempDir("long");
    const std::vector<GIFHistoryEntry> stored =
        entriesOver({writeGIF(folder / "a.gif", 4, 320, 160), writeGIF(folder / "b.gif", 4, 320, 160)}, 10000);
    ASSERT_TRUE(GIFHistoryManager::saveEntries(stored));
    std::map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < stored.size(); ++i) indexOf[stored[i].id] = i;
    const auto inView = [&](const nlohmann::json& record) {
        std::set<std::size_t> indexes;
        for (const auto& cell : record["cells"])
            if (!cell["rect"].is_null()) indexes.insert(indexOf.at(cell["id"]));
        return indexes;
    };
    const auto thumbnailJobs = [&] {
        std::set<std::size_t> indexes;
        for (const auto& record : trace("libraryThumbnail")) indexes.insert(indexOf.at(record["id"]));
        return indexes;
    };

    BackgroundProcess& home = start({"--show-home"});
    // Each record holds ten thousand cells: asked twice a second, and patiently, for a sanitized
    // build on two busy cores reads the store and lays out the window slowly, and parsing the
    // trace more often would take the processor it needs.
    std::optional<nlohmann::json> library;
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            return library && (*library)["cells"].size() == 10000 && !(*library)["cells"][0]["rect"].is_null();
        },
        120s, 500ms));
    const std::set<std::size_t> first = inView(*library);
    EXPECT_GE(first.size(), 3u);
    EXPECT_LE(first.size(), 16u);
    const std::pair<int, int> cell = centre((*library)["cells"][0]["rect"]);
    ASSERT_TRUE(eventually([&] { return shows(cell, {230, 30, 30}); }, 20s)) << "the first cell has no picture";
    EXPECT_TRUE(eventually([&] { return thumbnailJobs() == first; }, 20s))
        << "thumbnails made for " << ::testing::PrintToString(thumbnailJobs()) << ", in view "
        << ::testing::PrintToString(first);

    const std::filesystem::path handed = writeGIF(folder / "handed.gif", 4, 320, 160);
    BackgroundProcess& second = start({handed.string()});
    EXPECT_EQ(second.wait(20s), 0);
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& record : trace("viewer"))
                if (record["state"] == "opened" && record["path"] == handed.string()) return true;
            return false;
        },
        20s))
        << "the handed-over file did not open";

    // Ten turns of the wheel down: whatever passed through the view on the way lies between the
    // first cells and those in view at the end, and those at the end get their pictures.
    xdotool({"mousemove", std::to_string(cell.first), std::to_string(cell.second), "click", "--repeat", "10",
             "--delay", "50", "5"});
    std::set<std::size_t> last;
    ASSERT_TRUE(eventually(
        [&] {
            library = lastLibrary();
            last = library ? inView(*library) : std::set<std::size_t>{};
            const std::set<std::size_t> made = thumbnailJobs();
            return !last.empty() && *last.begin() > *first.rbegin() &&
                   std::includes(made.begin(), made.end(), last.begin(), last.end());
        },
        60s, 500ms))
        << "in view at the end: " << ::testing::PrintToString(last);
    for (std::size_t index : thumbnailJobs()) {
        EXPECT_GE(index, *first.begin());
        EXPECT_LE(index, *last.rbegin()) << "a thumbnail for a cell that was never in view";
    }

    stop(home);
    EXPECT_EQ(GIFHistoryManager::loadEntries().size(), 10000u);
}

} // namespace
} // namespace movlark::test
