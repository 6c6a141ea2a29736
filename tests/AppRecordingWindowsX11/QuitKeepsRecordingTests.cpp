#include "Library/GIFEntryActions.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/NoiseWindow.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A quit that nobody aimed at the recording (SIGTERM, as a logout sends it) keeps it: the real
// movlark-app on a private X server with openbox, recording a region of noise (every image new,
// so encoding lasts some seconds), driven with xdotool and seen through its trace, its library
// and the files, which gifsicle reads.
class QuitKeepsRecording : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        xdotool_ = requireProgram("xdotool", "xdotool");
        gifsicle_ = requireProgram("gifsicle", "gifsicle");
        tracePath_ = makeTempDir("trace") / "trace.jsonl";
        environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
        environment_.set("QT_QPA_PLATFORM", "xcb");
        // The regions are dragged over the noise.
        noise_ = openNoiseWindow(300, 250, 400, 300);
        // One pass per encoding: no size budget to encode again for.
        SettingsManager::store().setString(PreferenceKey::qualityPreset, "custom");
        SettingsManager::store().setInteger(PreferenceKey::maxFileSizeKB, 0);
    }
    void TearDown() override {
        if (app_) app_->terminate();
        app_.reset();
        noise_.reset();
        for (const char* key : {PreferenceKey::showPreviewAfterCapture, PreferenceKey::qualityPreset,
                                PreferenceKey::maxFileSizeKB, PreferenceKey::defaultSaveLocation})
            SettingsManager::store().remove(key);
        XvfbTest::TearDown();
    }

    void startApp() {
        app_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{MOVLARK_APP_PROGRAM, "--no-splash"}, true);
        std::string logged;
        for (int i = 0; i < 60 && logged.empty(); ++i) {
            auto line = app_->readErrorLine(1s);
            if (line && line->rfind("Movlark: Registered hotkey", 0) == 0) logged = *line;
        }
        ASSERT_FALSE(logged.empty()) << "the shortcut was not registered";
    }
    // SIGTERM, and the exit status within `limit` (none: still running).
    std::optional<int> terminate(std::chrono::seconds limit) {
        ::kill(app_->pid(), SIGTERM);
        return app_->wait(limit);
    }

    std::vector<nlohmann::json> trace(const std::string& event) const {
        return traceRecords(tracePath_, event);
    }
    std::string phase() const {
        auto all = trace("phase");
        return all.empty() ? std::string("idle") : all.back()["phase"].get<std::string>();
    }
    std::vector<std::string> quitSteps() const {
        std::vector<std::string> steps;
        for (const auto& record : trace("quit"))
            steps.push_back(record["step"]);
        return steps;
    }
    bool shown(const std::string& name) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == name) last = record;
        return last && (*last)["visible"] == true;
    }
    std::optional<std::array<int, 2>> controlCentre(const std::string& window,
                                                    const std::string& control) const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == window) last = record;
        if (!last || (*last)["visible"] != true) return std::nullopt;
        for (const auto& [name, r] : (*last)["controls"].items())
            if (name.find(control) != std::string::npos)
                return std::array<int, 2>{int(r["x"]) + int(r["width"]) / 2,
                                          int(r["y"]) + int(r["height"]) / 2};
        return std::nullopt;
    }
    void run(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_.string());
        const RunResult result = runProgram(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // Shortcut, a region dragged over the noise (from 300,250 to `corner`), Start, `seconds` of
    // recording, `stopKey`: the shortcut again (stop and copy) by default. Not Return: while a
    // region recording runs the keyboard goes back to the window manager's choice, the recorded
    // program's window as often as one of ours, and only the shortcut stops wherever the focus is.
    // A key of the control panel's (s: stop and save) needs the focus on one of our windows.
    void recordAndStop(std::chrono::seconds seconds, std::array<int, 2> corner = {700, 550},
                       const std::string& stopKey = "super+shift+6") {
        run({"key", "super+shift+6"});
        // The drag only once the overlay is up and holds the pointer: a press before lands on the
        // window beneath.
        ASSERT_TRUE(eventually(
            [&] {
                return phase() == "selecting" && shown("selectionOverlay") && pointerGrabbedByAnotherClient();
            },
            20s))
            << phase();
        run({"mousemove", "300", "250", "mousedown", "1"});
        run({"mousemove", std::to_string((300 + corner[0]) / 2), std::to_string((250 + corner[1]) / 2)});
        run({"mousemove", std::to_string(corner[0]), std::to_string(corner[1]), "mouseup", "1"});
        ASSERT_TRUE(eventually([&] { return phase() == "ready"; }, 5s)) << phase();
        std::optional<std::array<int, 2>> start;
        ASSERT_TRUE(eventually(
            [&] { return (start = controlCentre("controlPanel", "startRecording")).has_value(); }));
        run({"mousemove", std::to_string((*start)[0]), std::to_string((*start)[1]), "click", "1"});
        ASSERT_TRUE(eventually([&] { return phase() == "recording"; }, 15s)) << phase();
        std::this_thread::sleep_for(seconds);
        run({"key", stopKey});
        ASSERT_TRUE(eventually([&] { return phase() != "recording"; }, 10s)) << phase();
    }

    // The library's files, as its entries resolve.
    static std::vector<fs::path> libraryFiles() {
        std::vector<fs::path> files;
        for (const GIFHistoryEntry& entry : GIFHistoryManager::loadEntries())
            if (std::optional<fs::path> file = GIFEntryActions::resolve(entry.id)) files.push_back(*file);
        return files;
    }
    static fs::path privateFolder() {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        return fs::path(cache ? cache : "") / "movlark" / "tmp";
    }
    // The files of recordings kept for the next start.
    static int keptForNextStart() {
        int found = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(privateFolder(), error))
            if (entry.path().filename().string().starts_with("movlark-recovery-")) ++found;
        return found;
    }
    // Whether the window was ever shown in this session's trace.
    bool everShown(const std::string& name) const {
        for (const auto& record : trace("window"))
            if (record.value("objectName", "") == name && record["visible"] == true) return true;
        return false;
    }
    bool served(const std::string& key) const {
        for (const auto& text : trace("text"))
            if (text["key"] == key) return true;
        return false;
    }
    // A file of a few bytes at `path`, last changed `age` ago.
    static void leaveFile(const fs::path& path, std::chrono::minutes age) {
        writeFileBytes(path, {1, 2, 3});
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    }
    // gifsicle reads the file as a GIF of at least `images` images.
    void expectPlayableGIF(const fs::path& file, int images) {
        const RunResult info = runProgram({gifsicle_.string(), "--info", file.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        std::smatch count;
        ASSERT_TRUE(std::regex_search(info.out, count, std::regex(R"((\d+) images)"))) << info.out;
        EXPECT_GE(std::stoi(count[1]), images) << info.out;
    }

    std::unique_ptr<BackgroundProcess> noise_;
    std::unique_ptr<BackgroundProcess> app_;
    fs::path tracePath_;
    fs::path xdotool_;
    fs::path gifsicle_;
    ScopedEnvironment environment_;
};

// SIGTERM while a recording is being encoded, with the discard question open: the question goes, the
// panel says the recording is being finished and the program waits for it, then puts it in the
// library instead of on the clipboard and quits by itself. The encoding is held at its start until
// the quit waits (MOVLARK_TEST_HOLD), however fast the build and machine would finish it. An
// encoding longer than the quit's limit (an instrumented build on a loaded machine) is left to the
// next start instead, which finishes it into the library.
TEST_F(QuitKeepsRecording, ASIGTERMDuringEncodingKeepsTheRecordingInTheLibrary) {
    const fs::path release = makeTempDir("hold") / "release";
    ScopedEnvironment hold;
    hold.set("MOVLARK_TEST_HOLD", "encoding.begin").set("MOVLARK_TEST_HOLD_RELEASE", release.string());
    startApp();
    recordAndStop(3s, {460, 370});
    ASSERT_TRUE(eventually([&] { return phase() == "encoding" && !trace("hold").empty(); }, 60s))
        << "the encoding did not reach its start; phase " << phase();
    // The shortcut again: the panel asks whether to discard, and the quit comes with the question
    // open (it goes away unanswered, and the recording is kept).
    run({"key", "super+shift+6"});
    ASSERT_TRUE(eventually([&] { return shown("encodingPanel.cancelConfirm"); }, 10s)) << "no question";

    ::kill(app_->pid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return !quitSteps().empty(); }, 10s)) << "the quit did not begin";
    ASSERT_EQ(quitSteps(), std::vector<std::string>{"waiting"}) << "the quit did not wait for the encoding";
    // The next start must not hold.
    hold.set("MOVLARK_TEST_HOLD", std::nullopt);
    ASSERT_TRUE(std::ofstream(release).good()) << release;

    const std::optional<int> status = app_->wait(60s);
    ASSERT_TRUE(status.has_value()) << "the application did not quit";
    EXPECT_EQ(*status, 0);
    bool panelSaidSo = false;
    for (const auto& text : trace("text"))
        panelSaidSo |= text["key"] == "encodingPanel.quitting";
    EXPECT_TRUE(panelSaidSo) << "the panel did not say the recording is finished before quitting";
    const std::vector<std::string> steps = quitSteps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "waiting");

    std::optional<nlohmann::json> kept;
    if (steps[1] == "finished") {
        const auto outputs = trace("output");
        ASSERT_EQ(outputs.size(), 1u);
        kept = outputs[0];
        EXPECT_EQ(keptForNextStart(), 0) << "frames kept for a later start after all";
    } else {
        EXPECT_EQ(steps[1], "timeout");
        EXPECT_TRUE(trace("output").empty());
        EXPECT_EQ(keptForNextStart(), 2) << "the frames and their record are not kept for the next start";
        startApp();
        ASSERT_TRUE(eventually(
            [&] {
                const auto outputs = trace("output");
                if (!outputs.empty()) kept = outputs.back();
                return kept.has_value();
            },
            180s))
            << "the next start did not finish the recording";
        EXPECT_EQ(kept->value("recovered", false), true) << kept->dump();
        EXPECT_EQ(keptForNextStart(), 0);
    }
    EXPECT_EQ(kept->value("kept", false), true) << kept->dump();
    const fs::path file = (*kept)["path"].get<std::string>();
    EXPECT_EQ(libraryFiles(), std::vector<fs::path>{file});
    expectPlayableGIF(file, 10);
}

// The preview editor open at SIGTERM: its recording goes to the library as a cancelled save keeps
// it, instead of being deleted with the editor's files.
TEST_F(QuitKeepsRecording, APreviewOpenAtQuitIsKeptInTheLibrary) {
    SettingsManager::store().setBoolean(PreferenceKey::showPreviewAfterCapture, true);
    startApp();
    recordAndStop(2s);
    ASSERT_TRUE(eventually([&] { return shown("previewWindow"); }, 120s)) << "no preview; phase " << phase();
    ASSERT_TRUE(libraryFiles().empty());

    const std::optional<int> status = terminate(20s);
    ASSERT_TRUE(status.has_value()) << "the application did not quit";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(quitSteps(), std::vector<std::string>{}) << "a preview is nothing to wait for";
    const std::vector<fs::path> files = libraryFiles();
    ASSERT_EQ(files.size(), 1u) << "the previewed recording is not in the library";
    EXPECT_TRUE(fs::exists(files[0])) << files[0];
    expectPlayableGIF(files[0], 2);
}

// A second SIGTERM while the program waits for the encoding quits at once, leaving the captured
// frames for the next start, which finishes them into the library by itself. The encoding is held
// at its start until the second SIGTERM has been taken (MOVLARK_TEST_HOLD), so that it is under way
// at both signals however fast it would be; released then, it goes on with the program ending. A
// quit with nothing under way then waits for nothing.
TEST_F(QuitKeepsRecording, ASecondSIGTERMQuitsAtOnceAndTheNextStartFinishesTheRecording) {
    const fs::path release = makeTempDir("hold") / "release";
    ScopedEnvironment hold;
    hold.set("MOVLARK_TEST_HOLD", "encoding.begin").set("MOVLARK_TEST_HOLD_RELEASE", release.string());
    startApp();
    recordAndStop(3s);
    ASSERT_TRUE(eventually([&] { return phase() == "encoding" && !trace("hold").empty(); }, 60s))
        << "the encoding did not reach its start; phase " << phase();
    ::kill(app_->pid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return quitSteps() == std::vector<std::string>{"waiting"}; }, 10s));
    ASSERT_FALSE(app_->ended()) << "the first SIGTERM did not wait for the recording";
    ::kill(app_->pid(), SIGTERM);
    ASSERT_TRUE(eventually(
        [&] {
            return quitSteps() == std::vector<std::string>{"waiting", "forced"};
        },
        10s))
        << "a second SIGTERM did not force the quit";
    ASSERT_TRUE(std::ofstream(release).good()) << release;
    const std::optional<int> status = app_->wait(10s);
    ASSERT_TRUE(status.has_value()) << "a second SIGTERM did not end the program promptly";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(quitSteps(), (std::vector<std::string>{"waiting", "forced"}));
    EXPECT_TRUE(trace("output").empty());
    EXPECT_TRUE(libraryFiles().empty());
    EXPECT_EQ(keptForNextStart(), 2) << "the frames and their record are not kept for the next start";

    // The next start must not hold.
    hold.set("MOVLARK_TEST_HOLD", std::nullopt);
    startApp();
    std::optional<nlohmann::json> recovered;
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& output : trace("output"))
                if (output.value("recovered", false)) recovered = output;
            return recovered.has_value();
        },
        120s))
        << "the next start did not finish the recording";
    const fs::path file = (*recovered)["path"].get<std::string>();
    EXPECT_EQ(libraryFiles(), std::vector<fs::path>{file});
    expectPlayableGIF(file, 10);
    EXPECT_EQ(keptForNextStart(), 0);

    const std::optional<int> again = terminate(20s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(quitSteps(), (std::vector<std::string>{"waiting", "forced"})) << "an idle quit waited";
}

// A crash (SIGKILL) at the end of encoding, on either side of the library's commit, where a
// kill from outside lands only by chance (the program holds there, MOVLARK_TEST_HOLD): the next
// start puts the recording in the library, once, without encoding it again.
TEST_F(QuitKeepsRecording, AKillAroundTheLibraryCommitLeavesTheRecordingInTheLibraryOnce) {
    struct Row {
        const char* point;
        bool committedBeforeTheKill;
    };
    for (const Row& row : {Row{"handOver.before", false}, Row{"handOver.after", true}}) {
        SCOPED_TRACE(row.point);
        for (const fs::path& file : libraryFiles())
            fs::remove(file);
        GIFHistoryManager::saveEntries({});
        ScopedEnvironment hold;
        hold.set("MOVLARK_TEST_HOLD", row.point);
        startApp();
        const std::size_t holdsBefore = trace("hold").size();
        recordAndStop(2s);
        ASSERT_TRUE(eventually([&] { return trace("hold").size() > holdsBefore; }, 120s))
            << "the hand-over was not reached; phase " << phase();
        ::kill(app_->pid(), SIGKILL);
        ASSERT_TRUE(app_->wait(10s).has_value());
        EXPECT_EQ(libraryFiles().size(), row.committedBeforeTheKill ? 1u : 0u);
        ASSERT_EQ(keptForNextStart(), 2) << "the frames and their record were gone at the kill";
        // The finished file, wherever the kill left it: the library is to hold this very file.
        std::optional<fs::path> finished;
        if (row.committedBeforeTheKill) finished = libraryFiles().at(0);
        for (const auto& entry : fs::directory_iterator(privateFolder()))
            if (entry.path().extension() == ".gif") finished = entry.path();
        ASSERT_TRUE(finished) << "no finished file at the kill";
        struct stat before {};
        ASSERT_EQ(::stat(finished->c_str(), &before), 0);

        hold.set("MOVLARK_TEST_HOLD", std::nullopt);
        startApp();
        ASSERT_TRUE(eventually([&] { return keptForNextStart() == 0; }, 120s))
            << "the next start did not finish the recording";
        const std::vector<fs::path> files = libraryFiles();
        ASSERT_EQ(files.size(), 1u) << "not in the library once";
        expectPlayableGIF(files[0], 10);
        struct stat after {};
        ASSERT_EQ(::stat(files[0].c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "encoded again";
        app_->terminate();
        app_.reset();
    }
}

// The library cannot be written when a recording ends (a file stands where the settings folder
// was, so the library's list cannot be stored; a full or read-only disk fails the same write): the
// notice says so rather than "GIF Copied" alone, no thumbnail offers the file as temporary, the
// finished file and its record stay in the private folder, and the next start that can write puts
// that very file in the library, once.
TEST_F(QuitKeepsRecording, ARecordingTheLibraryCannotTakeIsKeptForTheNextStart) {
    startApp();
    const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "movlark";
    const fs::path aside = settings.string() + ".aside";
    fs::rename(settings, aside);
    writeFileBytes(settings, {'x'});
    recordAndStop(3s);
    std::optional<nlohmann::json> output;
    ASSERT_TRUE(eventually(
        [&] {
            const auto outputs = trace("output");
            if (!outputs.empty()) output = outputs.back();
            return output && phase() == "idle";
        },
        120s))
        << "the recording was not handed over; phase " << phase();
    const fs::path file = (*output)["path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), privateFolder()) << output->dump();
    EXPECT_TRUE(served("recording.error.libraryRefused")) << "no notice says the library did not take it";
    EXPECT_FALSE(served("notification.title.gifCopied")) << "a notice of success alone";
    EXPECT_FALSE(everShown("floatingThumbnail")) << "a thumbnail whose going deletes the file";
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(keptForNextStart(), 2) << "the record that leads the next start to the file is gone";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const std::optional<int> status = terminate(20s);
    ASSERT_TRUE(status.has_value()) << "the application did not quit";
    fs::remove(settings);
    fs::rename(aside, settings);
    startApp();
    ASSERT_TRUE(eventually([&] { return keptForNextStart() == 0; }, 120s))
        << "the next start did not put the recording in the library";
    const std::vector<fs::path> files = libraryFiles();
    ASSERT_EQ(files.size(), 1u) << "not in the library once";
    struct stat after {};
    ASSERT_EQ(::stat(files[0].c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not the kept file";
    expectPlayableGIF(files[0], 10);
}

// A kill (as a crash or a power cut would end it) with the preview editor open: the next start
// puts the recording in the library, once, and removes what writes cut off long ago left in the
// private folders (an encoder's part file, kept frames whose record is gone), but not a part
// file changed a moment ago, which a writer at work may own.
TEST_F(QuitKeepsRecording, AKillWithThePreviewOpenLeavesTheRecordingToTheNextStart) {
    SettingsManager::store().setBoolean(PreferenceKey::showPreviewAfterCapture, true);
    startApp();
    recordAndStop(2s);
    ASSERT_TRUE(eventually([&] { return shown("previewWindow"); }, 120s)) << "no preview; phase " << phase();
    ::kill(app_->pid(), SIGKILL);
    ASSERT_TRUE(app_->wait(10s).has_value());
    EXPECT_TRUE(libraryFiles().empty());
    EXPECT_EQ(keptForNextStart(), 2) << "nothing leads the next start to the recording in the editor";

    const fs::path stalePart =
        privateFolder() / ".2026-01-01_000000_159.gif.0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    const fs::path loneFrames =
        privateFolder() / "movlark-recovery-0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.frames";
    const fs::path freshPart =
        privateFolder() / ".2026-01-01_000000_160.gif.1F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    fs::create_directories(GIFHistoryManager::cacheDirectory());
    const fs::path libraryPart = GIFHistoryManager::cacheDirectory() /
                                 ".2026-01-01_000000_161.gif.2F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    leaveFile(stalePart, 120min);
    leaveFile(loneFrames, 120min);
    leaveFile(libraryPart, 120min);
    leaveFile(freshPart, 0min);

    startApp();
    EXPECT_TRUE(eventually([&] { return !fs::exists(stalePart); }, 120s))
        << "an encoder's part file left long ago is still there";
    EXPECT_FALSE(fs::exists(loneFrames));
    EXPECT_FALSE(fs::exists(libraryPart));
    EXPECT_TRUE(fs::exists(freshPart)) << "a part file changed a moment ago was removed";
    ASSERT_TRUE(eventually([&] { return keptForNextStart() == 0; }, 120s))
        << "the next start did not finish the recording";
    const std::vector<fs::path> files = libraryFiles();
    ASSERT_EQ(files.size(), 1u) << "the recording in the editor is not in the library once";
    expectPlayableGIF(files[0], 2);
}

// A kill in the middle of a save into the person's folder (held where the part file is whole but
// not yet renamed): a later start removes that part file, which our own note names, and leaves
// the files of the same shape there that no note of ours names, however old; the recording
// reaches the library.
TEST_F(QuitKeepsRecording, AKillDuringASaveLeavesNoPartFileInThePersonsFolder) {
    const fs::path folder = makeTempDir("saves");
    SettingsManager::setDefaultSaveLocation(folder);
    const fs::path theirs = folder / ".holiday.gif.3F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    leaveFile(theirs, 20min);
    const fs::path theirsOld = folder / ".beach.gif.4F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    leaveFile(theirsOld, 120min);
    ScopedEnvironment hold;
    hold.set("MOVLARK_TEST_HOLD", "save.partWritten");
    startApp();
    const std::size_t holdsBefore = trace("hold").size();
    recordAndStop(2s, {700, 550}, "s");
    ASSERT_TRUE(eventually([&] { return trace("hold").size() > holdsBefore; }, 120s))
        << "the save was not reached; phase " << phase();
    ::kill(app_->pid(), SIGKILL);
    ASSERT_TRUE(app_->wait(10s).has_value());
    std::vector<fs::path> ours;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != theirs && entry.path() != theirsOld) ours.push_back(entry.path());
    ASSERT_EQ(ours.size(), 1u) << "not one part file of the save at the kill";
    // The kill was long ago, as far as the next start can tell.
    fs::last_write_time(ours[0], fs::file_time_type::clock::now() - 120min);
    for (const auto& entry : fs::directory_iterator(privateFolder()))
        if (entry.path().filename().string().starts_with("movlark-part-"))
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 120min);

    hold.set("MOVLARK_TEST_HOLD", std::nullopt);
    startApp();
    ASSERT_TRUE(eventually([&] { return !fs::exists(ours[0]) && keptForNextStart() == 0; }, 120s))
        << "the part file of the cut-off save is still there";
    EXPECT_TRUE(fs::exists(theirs)) << "a file no note of ours names was removed";
    EXPECT_TRUE(fs::exists(theirsOld)) << "an old file no note of ours names was removed";
    EXPECT_EQ(libraryFiles().size(), 1u);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
