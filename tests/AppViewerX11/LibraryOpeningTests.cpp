#include "Editing/GIFEditor.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/HomeLibraryModel.hpp"
#include "Library/ui/LibraryEntryMenu.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Four frames in four colours, as a recording of `format` the application writes.
fs::path writeRecording(const fs::path& file, OutputFormat format) {
    static const std::array<std::array<uint8_t, 4>, 4> colours = {
        {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}}};
    std::vector<ProcessedFrame> frames;
    for (const auto& colour : colours) frames.push_back({solidBGRA(64, 48, colour), 0.1, {}});
    if (isVideoFormat(format)) {
        EXPECT_TRUE(VideoEncoder::encode(frames, 10, {}, file));
    } else {
        EXPECT_TRUE(GIFEditor::write(frames, format, 0, file));
    }
    return file;
}

// The desktop's default video player, as xdg-open finds it: a desktop entry in the user's data
// folder, chosen for video/mp4 in the user's mimeapps.list, whose program writes each argument it
// is given as a line of `record`.
fs::path installFakePlayer() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(data && config) << "the test environment gives every test its own XDG folders";
    const fs::path record = makeTempDir("player") / "played";
    const fs::path program = record.parent_path() / "fake-player";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n";
    }
    ::chmod(program.c_str(), 0755);
    fs::create_directories(fs::path(data) / "applications");
    {
        std::ofstream entry(fs::path(data) / "applications" / "movlark-test-player.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Test Player\nExec=" << program.string()
              << " %f\nMimeType=video/mp4;\n";
    }
    fs::create_directories(config);
    std::ofstream(fs::path(config) / "mimeapps.list")
        << "[Default Applications]\nvideo/mp4=movlark-test-player.desktop\n";
    return record;
}

// Answers every modal alert that comes up while it lives, keeping the titles.
class AlertWatch {
public:
    AlertWatch() {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            titles.push_back(box->text().toStdString());
            box->accept();
        });
        poll_.start(20);
    }
    std::vector<std::string> titles;

private:
    QTimer poll_;
};

// The entry menu's Open on the library entry of `file`.
void openFromLibrary(const fs::path& file, ViewerOpening& viewer) {
    ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
    const GIFHistoryEntry entry = GIFHistoryManager::loadEntries().front();
    HomeLibraryModel model(QtMainExecutor::shared());
    QWidget anchor;
    QMenu* menu = LibraryEntryMenu::build(entry, model, viewer, &anchor);
    QAction* open = menu->findChild<QAction*>("home.action.open");
    ASSERT_NE(open, nullptr);
    open->trigger();
    delete menu;
}

// Every format a recording is written in opens from the library where a person can watch it: the
// animated images in the viewer, a movie in the desktop's video player, and no valid file is
// called damaged.
TEST(LibraryOpening, EveryRecordingFormatOpensWhereItCanBeWatched) {
    qtApplication();
    requireProgram("xdg-open", "xdg-utils");
    requireProgram("file", "file"); // how xdg-open tells a file's type outside a named desktop
    const fs::path record = installFakePlayer();
    ScopedEnvironment environment; // no named desktop: xdg-open follows the XDG folders alone
    environment.set("XDG_CURRENT_DESKTOP", std::nullopt).set("DESKTOP_SESSION", std::nullopt).set("BROWSER", std::nullopt);
    const fs::path dir = makeTempDir("recordings");
    WorkQueue background(2);
    GIFViewerManager manager(QtMainExecutor::shared(), background);
    AlertWatch alerts;

    std::size_t viewers = 0;
    for (OutputFormat format : {OutputFormat::gif, OutputFormat::webp, OutputFormat::apng}) {
        SCOPED_TRACE(std::string(label(format)));
        const fs::path file =
            writeRecording(dir / ("Movlark 1." + std::string(fileExtension(format))), format);
        openFromLibrary(file, manager);
        ASSERT_TRUE(processEventsUntil([&] { return manager.viewerCount() == viewers + 1; }, 10000));
        ++viewers;
        EXPECT_EQ(manager.viewer(viewers - 1)->window()->isVisible(), true);
    }

    const fs::path movie = writeRecording(dir / "Movlark 2 (it's mine).mp4", OutputFormat::mp4);
    openFromLibrary(movie, manager);
    EXPECT_TRUE(processEventsUntil([&] { return readFileText(record) == movie.string() + "\n"; }, 15000))
        << "the player was given: \"" << readFileText(record) << "\"";
    processEventsFor(300);
    EXPECT_EQ(alerts.titles, std::vector<std::string>{});
    EXPECT_EQ(manager.viewerCount(), viewers) << "a movie opens no viewer window";

    // No opener at all: said so, and still not called damaged.
    const fs::path emptyBin = makeTempDir("bin");
    environment.set("PATH", emptyBin.string());
    manager.open(movie);
    EXPECT_TRUE(processEventsUntil([&] { return !alerts.titles.empty(); }, 10000));
    EXPECT_EQ(alerts.titles, std::vector<std::string>{"Cannot Play Movie"});
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
