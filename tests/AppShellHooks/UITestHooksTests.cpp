/*
 * Checks the launch flags that open windows for UI tests, without showing real ones. A harness
 * supplies the hooks with callbacks that record into its own fields and with a manual clock, so a
 * test schedules flags, advances time and reads what happened. The delay is tested from both sides
 * of half a second. The last test leaves the flags and checks how the sample shown by the viewer
 * is written and when an existing one is reused.
 */
#include "App/ui/UITestHooks.hpp"
#include "AppRecording/RecordingHarness.hpp"
#include "Platform/TempFolder.hpp"
#include "Viewer/ViewerOpening.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The explicit length is needed because the bytes contain zeros; without it the string would end
// at the first one.
const std::string
    kSample("\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
            "\x02\x02\x44\x01\x00\x3B",
            29);

struct RecordingViewer : ViewerOpening {
    void open(const fs::path& file) override { opened.push_back(file); }
    std::vector<fs::path> opened;
};

// The hooks over headless windows, a recording controller and a viewer that keeps what it was
// asked to open.
struct HookHarness {
    RecordingHarness recording;
    RecordingViewer viewer;
    // These own what the hooks hand over. A second window of the same type replaces, and so
    // destroys, the one held before.
    std::unique_ptr<SelectionOverlay> keptOverlay;
    std::unique_ptr<ControlPanel> keptPanel;
    int settingsOpened = 0;
    bool delegateAlive = true;
    // Kept apart from the list passed to schedule, so a test can make the two disagree.
    std::vector<std::string> processArguments{"--uitesting"};

    // The callbacks capture this harness by pointer, so it must stay in place and outlive any work
    // still waiting on its executor.
    UITestHooks::Targets targets() {
        UITestHooks::Targets targets;
        targets.main = &recording.executor;
        targets.windows = &recording.windows;
        // Answers from the field at the moment it is asked, which lets a test end the delegate's
        // life after scheduling.
        targets.alive = [this] { return delegateAlive; };
        targets.keepSelectionOverlay = [this](std::unique_ptr<SelectionOverlay> overlay) {
            keptOverlay = std::move(overlay);
        };
        targets.keepControlPanel = [this](std::unique_ptr<ControlPanel> panel) {
            keptPanel = std::move(panel);
        };
        targets.recordingState = [this] { return recording.state.get(); };
        targets.viewer = [this] { return &viewer; };
        targets.openSettings = [this] { ++settingsOpened; };
        targets.processArguments = [this] { return processArguments; };
        return targets;
    }
    void schedule(const std::vector<std::string>& args) { UITestHooks::schedule(args, targets()); }
    const std::vector<std::string>& calls() const { return recording.windows.calls(); }
};

TEST(UITestHooks, EachFlagOpensItsWindowHalfASecondLater) {
    // Fields left out expect nothing to open. The last two rows are near misses, an unknown flag
    // and a known one with a value attached, and both must be ignored.
    struct Case {
        std::string flag;
        std::vector<std::string> calls;
        int settings = 0;
        bool viewer = false;
    } cases[] = {
        {"--uitesting-open-settings", {}, 1},
        {"--uitesting-show-selection-overlay", {"overlay.create", "overlay.makeKeyAndOrderFront"}},
        {"--uitesting-show-recording-panel",
         {"panel.create.recording", "panel.orderFront", "panel.startTimer"}},
        {"--uitesting-show-control-panel", {"panel.create.ready", "panel.orderFront"}},
        {"--uitesting-show-viewer", {}, 0, true},
        {"--uitesting-show-settings", {}},
        {"--uitesting-open-settings=1", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.flag);
        HookHarness hooks;
        hooks.schedule({"--uitesting", row.flag});
        // Time moves only by hand: 0.49 must be too early, and a further 0.01 reaches the half
        // second exactly.
        hooks.recording.executor.advance(0.49);
        EXPECT_TRUE(hooks.calls().empty());
        EXPECT_EQ(hooks.settingsOpened, 0);
        hooks.recording.executor.advance(0.01);
        EXPECT_EQ(hooks.calls(), row.calls);
        EXPECT_EQ(hooks.settingsOpened, row.settings);
        EXPECT_EQ(hooks.viewer.opened.size(), row.viewer ? 1u : 0u);
        // Both panel rows share these checks: a fixed region, annotations off, and a panel handed
        // over to the harness, which keeps it alive.
        if (row.calls.size() > 0 && row.calls[0].starts_with("panel.")) {
            ASSERT_NE(hooks.recording.windows.panel(), nullptr);
            EXPECT_EQ(hooks.recording.windows.panel()->settings().selectionRegion,
                      (Rect{200, 200, 400, 300}));
            EXPECT_FALSE(hooks.recording.windows.panel()->settings().annotationsEnabled);
            EXPECT_NE(hooks.keptPanel, nullptr);
        }
        // Once only.
        hooks.recording.executor.advance(5);
        EXPECT_EQ(hooks.settingsOpened, row.settings);
        EXPECT_EQ(hooks.viewer.opened.size(), row.viewer ? 1u : 0u);
        // Windows are counted by their create calls, since other calls, such as timer work, may be
        // added as the clock runs on. Both spellings are matched: overlay.create ends with the
        // word, while panel.create.ready has the mode after it.
        EXPECT_EQ(std::count_if(hooks.calls().begin(), hooks.calls().end(),
                                [](const std::string& call) {
                                    return call.ends_with(".create") || call.starts_with("panel.create");
                                }),
                  row.calls.empty() ? 0 : 1);
    }
}

TEST(UITestHooks, BothPanelsRunAndTheReadyPanelIsKept) {
    HookHarness hooks;
    // The flags are given in the opposite order to the expected calls, which shows that the order
    // of opening does not follow the arguments.
    hooks.schedule({"--uitesting-show-control-panel", "--uitesting-show-recording-panel"});
    hooks.recording.executor.advance(0.5);
    const std::vector<std::string>& calls = hooks.calls();
    // The recording panel accounts for calls 0 to 2 (create, order front, start timer), so the
    // ready panel's create is call 3 and its order front call 4.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "panel.create.recording");
    EXPECT_EQ(calls[3], "panel.create.ready");
    ASSERT_NE(hooks.keptPanel, nullptr);
    // Both panels are handed to the same owner, so the later one, in ready mode, is what remains.
    EXPECT_EQ(hooks.keptPanel.get(), hooks.recording.windows.panel());
    EXPECT_EQ(hooks.recording.windows.panel()->mode(), ControlPanel::Mode::ready);
}

TEST(UITestHooks, TheEncodingPanelNeedsUITestingInTheProcessArguments) {
    for (bool uitesting : {false, true}) {
        SCOPED_TRACE(uitesting);
        HookHarness hooks;
        hooks.processArguments = uitesting ? std::vector<std::string>{"--no-splash", "--uitesting"}
                                           : std::vector<std::string>{"--no-splash"};
        // The list given to the hooks does not count: the process's own arguments are read again.
        hooks.schedule({"--uitesting", "--uitesting-show-encoding-panel"});
        hooks.recording.executor.advance(0.5);
        // Runs work that was queued by the delayed step itself, so the phase is read after it has
        // settled.
        hooks.recording.executor.runPending();
        // With the flag missing from the process arguments, the phase stays idle and the progress
        // stays at 0.
        EXPECT_EQ(hooks.recording.phase(), uitesting ? RecordingPhase::encoding : RecordingPhase::idle);
        EXPECT_DOUBLE_EQ(hooks.recording.state->encodingProgress(), uitesting ? 0.45 : 0.0);
    }
}

TEST(UITestHooks, NothingRunsWithoutAScreenOrOnceTheDelegateIsGone) {
    HookHarness hooks;
    // No main screen means no place for a window, so neither flag may create anything.
    hooks.recording.windows.setMainScreen(std::nullopt);
    hooks.schedule({"--uitesting-show-selection-overlay", "--uitesting-show-control-panel"});
    hooks.recording.executor.advance(0.5);
    EXPECT_TRUE(hooks.calls().empty());

    HookHarness gone;
    gone.schedule({"--uitesting-open-settings", "--uitesting-show-viewer", "--uitesting-show-control-panel",
                   "--uitesting-show-encoding-panel"});
    // Set after scheduling, while the work is already waiting: the delegate has to be checked when
    // the delay ends, not when the flags are read.
    gone.delegateAlive = false;
    gone.recording.executor.advance(0.5);
    EXPECT_EQ(gone.settingsOpened, 0);
    EXPECT_TRUE(gone.viewer.opened.empty());
    EXPECT_EQ(gone.keptPanel, nullptr);
    EXPECT_EQ(gone.recording.phase(), RecordingPhase::idle);
}

TEST(UITestHooks, TheSampleIsWrittenOnceAndReusedOnlyAsOurRegularFile) {
    const fs::path sample = UITestHooks::samplePath();
    EXPECT_EQ(sample.parent_path(), TempFolder::privateFolder());

    ASSERT_EQ(UITestHooks::prepareSample(), sample);
    EXPECT_EQ(readFile(sample), kSample);
    struct stat st {};
    // lstat describes the entry itself, so a link at this path would not pass on the mode of its
    // target.
    ASSERT_EQ(::lstat(sample.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A stale sample is shown unchanged.
    std::ofstream(sample, std::ios::trunc) << "stale";
    HookHarness hooks;
    hooks.schedule({"--uitesting-show-viewer"});
    hooks.recording.executor.advance(0.5);
    EXPECT_EQ(hooks.viewer.opened, std::vector<fs::path>{sample});
    EXPECT_EQ(readFile(sample), "stale");

    // A link planted there is neither followed nor reused.
    fs::remove(sample);
    const fs::path target = makeTempDir("elsewhere") / "target";
    std::ofstream(target) << "precious";
    // The link points to a real file, so following it would either overwrite that file's text or
    // hand it out as the sample.
    fs::create_symlink(target, sample);
    EXPECT_FALSE(UITestHooks::prepareSample());
    EXPECT_EQ(readFile(target), "precious");

    fs::remove(sample);
    // A directory is not a regular file either, so it is refused in the same way as the link.
    fs::create_directory(sample);
    EXPECT_FALSE(UITestHooks::prepareSample());
}

} // namespace
} // namespace movlark::test
