#include "Library/GIFHistoryManager.hpp"
#include "support/AppUnderTest.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A GIF of four frames of width × height: red, green, blue, white.
fs::path writeGIF(const fs::path& file, int width = 320, int height = 160) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {240, 240, 240}};
    for (uint8_t i = 0; i < 4; ++i)
        gif.images.push_back(solidGIFImage(0, 0, width, height, i));
    writeFileBytes(file, gif.bytes());
    return file;
}

std::string fileURI(const fs::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// The GTK 3 program of tests/support/gtk_drag_fixture.py, as a drop target or a drag source, its
// window's frame at x, y; ready once it said so.
class GtkProgram {
public:
    GtkProgram(std::vector<std::string> args)
        : process_(
              [&] {
                  requireProgram("python3", "python3");
                  args.insert(args.begin(), {"/usr/bin/python3",
                                             (sourceDir() / "tests/support/gtk_drag_fixture.py").string()});
                  return args;
              }(),
              true) {
        if (!waitFor([](const std::string& line) { return line == "ready"; }, 30000)) {
            std::string errors;
            while (auto line = process_.readErrorLine(200ms))
                errors += *line + "\n";
            const std::optional<int> status = process_.wait(0ms);
            ADD_FAILURE() << "the GTK program never showed its window ("
                          << (status ? "exit " + std::to_string(*status) : std::string("running")) << "):\n"
                          << errors;
        }
    }

    // Reads its lines, the Qt event loop going on meanwhile, until one passes `wanted`; that line.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& wanted,
                                       int milliseconds = 15000) {
        std::optional<std::string> found;
        processEventsUntil(
            [&] {
                while (auto line = process_.readLine(10ms)) {
                    lines_.push_back(*line);
                    if (!found && wanted(*line)) found = *line;
                }
                return found.has_value();
            },
            milliseconds);
        return found;
    }
    std::optional<std::string> waitForPrefix(const std::string& prefix, int milliseconds = 15000) {
        return waitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, milliseconds);
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    BackgroundProcess process_;
    std::vector<std::string> lines_;
};

// A Qt program's drop target: takes file URLs and keeps what each drop brought.
class QtDropTarget : public QWidget {
public:
    QtDropTarget() {
        setWindowTitle("Qt drop target");
        setAcceptDrops(true);
        resize(300, 200);
    }
    std::vector<std::string> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        for (const QUrl& url : event->mimeData()->urls())
            dropped.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        event->acceptProposedAction();
    }
};

// A Qt program's drag source: a press that moves drags `files` as file URLs (text/uri-list) and
// keeps the action the target answered.
class QtDragSource : public QWidget {
public:
    QtDragSource() {
        setWindowTitle("Qt drag source");
        resize(300, 200);
    }
    std::vector<fs::path> files;
    std::optional<Qt::DropAction> answered;

protected:
    void mousePressEvent(QMouseEvent*) override { pressed_ = true; }
    void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }
    void mouseMoveEvent(QMouseEvent*) override {
        if (!pressed_) return;
        pressed_ = false;
        QList<QUrl> urls;
        for (const fs::path& file : files)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        auto* data = new QMimeData;
        data->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        answered = drag->exec(Qt::CopyAction);
    }

private:
    bool pressed_ = false;
};

// Shows `window` with its frame at x, y and waits until it is mapped where the window manager put
// it; the middle of its inside on the screen.
QPoint showAt(QWidget& window, int x, int y) {
    window.move(x, y);
    window.show();
    EXPECT_TRUE(processEventsUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000));
    processEventsFor(300);
    return window.mapToGlobal(window.rect().center());
}

std::string point(int value) {
    return std::to_string(value);
}

// A drag as a hand makes it: press at `from`, a few small moves to pass the drag distance, a path
// to `to` in steps (a drop target hears motion before the drop), a rest, the release.
void dragWithThePointer(QPoint from, QPoint to) {
    std::vector<std::string> args = {
        "mousemove", point(from.x()), point(from.y()), "sleep", "0.3", "mousedown", "1", "sleep", "0.2"};
    for (int step : {4, 8, 16, 32}) {
        const int sign = to.x() < from.x() ? -1 : 1;
        args.insert(args.end(),
                    {"mousemove", point(from.x() + sign * step), point(from.y()), "sleep", "0.1"});
    }
    for (int i = 1; i <= 6; ++i) {
        const QPoint at = from + (to - from) * i / 6;
        args.insert(args.end(),
                    {"mousemove", point(at.x() + (i < 6 ? 3 : 0)), point(at.y()), "sleep", "0.15"});
    }
    args.insert(args.end(), {"mousemove", point(to.x()), point(to.y()), "sleep", "0.5", "mouseup", "1"});
    xdotool(args, 300);
}

std::optional<nlohmann::json> lastRecord(const AppUnderTest& app, const std::string& event,
                                         const std::string& objectName = {}) {
    std::optional<nlohmann::json> last;
    for (const auto& record : app.trace(event))
        if (objectName.empty() || record["objectName"] == objectName) last = record;
    return last;
}

std::vector<std::string> openedPaths(const AppUnderTest& app) {
    std::vector<std::string> paths;
    for (const auto& record : app.trace("open"))
        paths.push_back(record["path"]);
    return paths;
}

QPoint centre(const nlohmann::json& rect) {
    return {rect["x"].get<int>() + rect["width"].get<int>() / 2,
            rect["y"].get<int>() + rect["height"].get<int>() / 2};
}

// A recording dragged out of the library and out of the floating thumbnail arrives as a file in a
// GTK program (which asks for the data only after the drop) and in a Qt program.
TEST(FileExchange, RecordingsDraggedOutArriveInGtkAndQtPrograms) {
    qtApplication();
    requireProgram("xdotool", "xdotool");
    const auto committed =
        GIFHistoryManager::commitEphemeralCapture(writeGIF(makeTempDir("captures") / "out.gif"));
    ASSERT_TRUE(committed);
    const std::string uri = fileURI(*committed);

    // Beside the home window (720 × 520 in the middle of the 1280 × 800 screen), above the
    // floating thumbnail's corner.
    GtkProgram gtkTarget({"--target", "975", "40"});
    const QPoint gtkDrop(975 + 150, 40 + 110);
    QtDropTarget qtTarget;
    const QPoint qtDrop = showAt(qtTarget, 975, 320);

    AppUnderTest app;
    app.start({"--show-home"});
    std::optional<nlohmann::json> library;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto home = lastRecord(app, "window", "homeWindow");
            library = lastRecord(app, "library");
            return home && (*home)["visible"] == true && library && (*library)["cells"].size() == 1 &&
                   !(*library)["cells"][0]["rect"].is_null() && !app.trace("libraryThumbnail").empty();
        },
        30000));
    processEventsFor(1500); // the thumbnail drawn
    const QPoint cell = centre((*library)["cells"][0]["rect"]);

    dragWithThePointer(cell, gtkDrop);
    const auto fromLibrary = gtkTarget.waitFor(
        [](const std::string& line) { return line.rfind("dropped ", 0) == 0 || line == "no data"; });
    EXPECT_EQ(fromLibrary, "dropped " + uri) << ::testing::PrintToString(gtkTarget.lines());
    EXPECT_NE(std::find(gtkTarget.lines().begin(), gtkTarget.lines().end(),
                        "motion text/uri-list text/x-moz-url text/plain"),
              gtkTarget.lines().end())
        << ::testing::PrintToString(gtkTarget.lines());

    dragWithThePointer(cell, qtDrop);
    EXPECT_TRUE(processEventsUntil([&] { return !qtTarget.dropped.empty(); }, 15000));
    EXPECT_EQ(qtTarget.dropped, std::vector<std::string>{uri});

    // The floating thumbnail, resting in the bottom-right corner; it goes once dragged.
    app.start({"--show-thumbnail", committed->string()});
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto panel = lastRecord(app, "window", "floatingThumbnail");
            return panel && (*panel)["visible"] == true && (*panel)["rect"]["x"] == 1280 - 172 - 16;
        },
        20000));
    processEventsFor(500);
    dragWithThePointer({1170, 740}, gtkDrop);
    const auto fromThumbnail = gtkTarget.waitFor(
        [](const std::string& line) { return line.rfind("dropped ", 0) == 0 || line == "no data"; });
    EXPECT_EQ(fromThumbnail, "dropped " + uri) << ::testing::PrintToString(gtkTarget.lines());
    EXPECT_TRUE(processEventsUntil(
        [&] { return lastRecord(app, "thumbnail").value_or(nullptr)["state"] == "dismissed"; }, 10000));
    EXPECT_TRUE(fs::exists(*committed)) << "a copy leaves the recording where it was";
}

// The icon in an XEmbed tray (trayer) opens GIF files dropped on it, from GTK and Qt programs,
// one viewer per file; a drag without a GIF file gets no copy answer and opens nothing.
TEST(FileExchange, GifFilesDroppedOnTheTrayIconOpenInViewers) {
    qtApplication();
    const fs::path xdotoolProgram = requireProgram("xdotool", "xdotool");
    BackgroundProcess host({requireProgram("trayer", "trayer").string(), "--edge", "top", "--align", "right",
                            "--widthtype", "request", "--height", "24", "--SetDockType", "true"});
    const fs::path folder = makeTempDir("drops");
    const fs::path first = writeGIF(folder / "first.gif"), second = writeGIF(folder / "Second Take.GIF"),
                   third = writeGIF(folder / "third.gif");
    const fs::path picture = folder / "still.png", notes = folder / "notes.txt";
    writeFileBytes(picture, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    writeFileBytes(notes, {'h', 'i', '\n'});

    AppUnderTest app;
    app.start({"--no-splash"});
    // The icon is ready once its window (titled after the product) is shown inside the tray.
    QPoint icon;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const RunResult found =
                runProgram({xdotoolProgram.string(), "search", "--onlyvisible", "--name", "^Movlark$"});
            if (found.exitCode != 0 || found.out.empty()) return false;
            const RunResult where = runProgram({xdotoolProgram.string(), "getwindowgeometry", "--shell",
                                                found.out.substr(0, found.out.find('\n'))});
            std::map<std::string, int> values;
            std::istringstream lines(where.out);
            for (std::string line; std::getline(lines, line);)
                if (const auto equals = line.find('='); equals != std::string::npos)
                    values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
            if (values["WIDTH"] < 8 || values["HEIGHT"] < 8) return false;
            icon = QPoint(values["X"] + values["WIDTH"] / 2, values["Y"] + values["HEIGHT"] / 2);
            return true;
        },
        30000))
        << "the icon never showed in the tray";
    processEventsFor(500);

    struct Row {
        const char* source;
        std::vector<fs::path> files;
        std::vector<fs::path> opened;
    };
    const Row rows[] = {
        {"gtk", {first, second}, {first, second}}, {"gtk", {picture, notes}, {}}, {"qt", {third}, {third}},
        {"qt", {notes, first, picture}, {first}},  {"qt", {picture}, {}},
    };
    std::size_t openedBefore = 0, viewersBefore = 0;
    for (const Row& row : rows) {
        std::string name = row.source;
        for (const fs::path& file : row.files)
            name += " " + file.filename().string();
        SCOPED_TRACE(name);
        const bool copies = !row.opened.empty();
        if (std::string(row.source) == "gtk") {
            std::vector<std::string> args = {"--source", "300", "300"};
            for (const fs::path& file : row.files)
                args.push_back(file.string());
            GtkProgram source(args);
            dragWithThePointer({450, 410}, icon);
            EXPECT_EQ(source.waitForPrefix("ended "), copies ? "ended GDK_ACTION_COPY" : "ended none")
                << ::testing::PrintToString(source.lines());
        } else {
            QtDragSource source;
            source.files = row.files;
            const QPoint from = showAt(source, 300, 300);
            dragWithThePointer(from, icon);
            EXPECT_TRUE(processEventsUntil([&] { return source.answered.has_value(); }, 15000));
            EXPECT_EQ(source.answered.value_or(Qt::MoveAction), copies ? Qt::CopyAction : Qt::IgnoreAction);
        }
        std::vector<std::string> expected;
        for (const fs::path& file : row.opened)
            expected.push_back(file.string());
        if (copies) {
            EXPECT_TRUE(processEventsUntil(
                [&] {
                    std::size_t viewers = 0;
                    for (const auto& record : app.trace("viewer"))
                        viewers += record["state"] == "opened";
                    return viewers == viewersBefore + expected.size();
                },
                20000))
                << "one viewer per GIF file";
        } else {
            processEventsFor(1500); // time for anything that would open
        }
        const std::vector<std::string> opened = openedPaths(app);
        EXPECT_EQ(std::vector<std::string>(
                      opened.begin() + std::ptrdiff_t(std::min(openedBefore, opened.size())), opened.end()),
                  expected);
        openedBefore = opened.size();
        viewersBefore = 0;
        for (const auto& record : app.trace("viewer"))
            viewersBefore += record["state"] == "opened";
    }
}

// A movie handed to the running application from the command line plays in the desktop's video
// player, as one opened from the library does; other files stay refused.
TEST(FileExchange, AMovieHandedToTheRunningAppPlaysInTheDefaultPlayer) {
    qtApplication();
    requireProgram("xdg-open", "xdg-utils");
    requireProgram("file", "file"); // how xdg-open tells a file's type outside a named desktop
    const fs::path ffmpeg = requireProgram("ffmpeg", "ffmpeg");
    // The default player, as xdg-open finds it: a desktop entry in the user's data folder chosen
    // for both movie types in mimeapps.list, whose program writes each argument as a line.
    const fs::path folder = makeTempDir("movies");
    const fs::path record = folder / "played", program = folder / "fake-player";
    writeFileBytes(program, [&] {
        const std::string text =
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    fs::permissions(program, fs::perms::owner_all);
    const fs::path data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(data / "applications");
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Test Player\nExec=" + program.string() +
        " %f\nMimeType=video/mp4;video/webm;\n";
    writeFileBytes(data / "applications" / "movlark-test-player.desktop", {entry.begin(), entry.end()});
    fs::create_directories(config);
    const std::string choice =
        "[Default "
        "Applications]\nvideo/mp4=movlark-test-player.desktop\nvideo/webm=movlark-test-player.desktop\n";
    writeFileBytes(config / "mimeapps.list", {choice.begin(), choice.end()});
    ScopedEnvironment desktop; // no named desktop: xdg-open follows the XDG folders alone
    desktop.set("XDG_CURRENT_DESKTOP", std::nullopt)
        .set("DESKTOP_SESSION", std::nullopt)
        .set("BROWSER", std::nullopt);

    const fs::path mp4 = folder / "clip.mp4", webm = folder / "clip.webm";
    for (const auto& [file, codec] : {std::pair{mp4, "libx264"}, std::pair{webm, "libvpx"}}) {
        const RunResult made =
            runProgram({ffmpeg.string(), "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                        "-t", "0.5", "-c:v", codec, "-pix_fmt", "yuv420p", file.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    const fs::path picture = writeGIF(folder / "still.gif");
    fs::rename(picture, folder / "still.png"); // a GIF's bytes under another extension

    AppUnderTest app;
    app.start({"--no-splash"});
    ASSERT_TRUE(processEventsUntil([&] { return !app.trace("launch").empty(); }, 30000));
    // Relative names are the caller's: the hand-over carries its folder.
    BackgroundProcess& handing = app.start({"clip.mp4", "still.png", webm.string()}, folder);
    EXPECT_EQ(handing.wait(20s), 0);
    EXPECT_TRUE(processEventsUntil([&] { return app.trace("player").size() == 2; }, 20000));
    std::vector<std::string> played;
    for (const auto& record : app.trace("player")) {
        played.push_back(record["path"]);
        EXPECT_EQ(record["started"], true);
    }
    // Each goes its own way to the player: in either order.
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, (std::vector<std::string>{mp4.string(), webm.string()}));
    const auto given = [&] {
        std::vector<std::string> lines;
        std::istringstream text(fs::exists(record) ? readFileText(record) : "");
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_TRUE(processEventsUntil([&] { return given().size() >= 2; }, 15000));
    EXPECT_EQ(given(), (std::vector<std::string>{mp4.string(), webm.string()}));
    processEventsFor(500);
    EXPECT_EQ(openedPaths(app), (std::vector<std::string>{mp4.string(), webm.string()}))
        << "the PNG-named file is not opened";
    EXPECT_TRUE(app.trace("viewer").empty()) << "a movie opens no viewer window";
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
