// Element statements and zooms on fakes: what reaches the driver, and what the synthetic cursor
// track and the demo markers of a running recording receive.
#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

const std::string noSession = "No active demo session - call `target` first";

// Turns an event into short text so that a whole track can be compared and read at once. A right
// button press at 120,210 after 2.501 s becomes "down 120,210 right @2.501".
std::string describe(const InputEvent& event) {
    std::ostringstream out;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            // The choice must be made at compile time, because the kinds have different members
            // and each branch compiles only for its own. The last branch takes whatever is left,
            // so a new kind without a keyCode would not compile here.
            if constexpr (std::is_same_v<K, InputEvent::MouseMove>)
                out << "move " << kind.x << "," << kind.y;
            else if constexpr (std::is_same_v<K, InputEvent::MouseDown>)
                out << "down " << kind.x << "," << kind.y
                    << (kind.button == MouseButton::right ? " right" : " left");
            else if constexpr (std::is_same_v<K, InputEvent::MouseUp>)
                out << "up " << kind.x << "," << kind.y
                    << (kind.button == MouseButton::right ? " right" : " left");
            else
                out << "key " << kind.keyCode;
        },
        event.kind);
    // The stream prints six significant digits by default. Tiny rounding errors in sums like 2.5 +
    // 0.001 therefore disappear, and the text can be compared exactly.
    out << " @" << event.timestamp;
    return out.str();
}

std::vector<std::string> cursorTrack(const ScriptEngine& engine) {
    std::vector<std::string> result;
    for (const InputEvent& event : engine.syntheticCursor.events)
        result.push_back(describe(event));
    return result;
}

// An application session on gedit (process 4242) whose driver knows "Save" (centre 120,210) and
// the field "Name" (centre 110,25).
struct AppSession : EngineOnFakes {
    // The order matters: the window is registered first so that `target app` can find it, the
    // driver exists only once that statement has run, and the elements are added to it last.
    explicit AppSession(bool quiet = false) : EngineOnFakes(quiet) {
        CaptureWindow window;
        // The number 41 ties the records together: it is the window's own id, its key among the
        // capture windows and the id in the window list entry.
        window.windowID = 41;
        window.frame = {0, 0, 800, 600};
        window.applicationName = "gedit";
        // The process id is also the key under which the fake keeps the session's driver, and the
        // target that typed keys must carry in the fill test.
        window.processID = 4242;
        fakes.windows->captureWindows[41] = window;
        fakes.windows->windows.push_back({"gedit", 4242, {41, window.frame}});
        statements("target app \"gedit\"");
        // at() throws if the session was not created, so a broken set-up fails here and not later
        // on a null driver.
        driver = fakes.demo->applications.at(4242);
        // Rectangles are x, y, width, height. The centre of this one is 100 + 40/2 = 120 and 200 +
        // 20/2 = 210, and that of "Name" below is 10 + 200/2 = 110 and 10 + 30/2 = 25.
        driver->addElement("Save", {100, 200, 40, 20});
        driver->addElement("Name", {10, 10, 200, 30});
        // Drops whatever `target app` printed, so tests can compare the output with just what
        // their own statements print.
        transcript.clear();
    }
    // Starts a recording and lets `seconds` pass on its clock.
    void recordFor(double seconds) {
        // Starting comes first: the clock must move during the recording for events to be stamped
        // with `seconds`.
        startRecording();
        fakes.clock->advance(seconds);
    }
    // Shared, so a test can hold on to the driver and read its counters after the engine is gone.
    std::shared_ptr<FakeDemoDriver> driver;
};

TEST(ScriptElements, EveryElementStatementNeedsASession) {
    for (const std::string script :
         {"click css:#go", "click \"text:Save\" right", "fill \"css:#name\" \"Ann\"", "move-to \"Save\"",
          "wait-for \"Save\"", "highlight \"Save\"", "zoom \"Save\"", "zoom \"Save\" mode page",
          "navigate \"http://a.example/\""}) {
        SCOPED_TRACE(script);
        EngineOnFakes e;
        // With a recording running, a statement that left its trace before looking for the session
        // would be caught by the two checks at the end.
        e.startRecording();
        ScriptError error = expectScriptError([&] { e.statements(script); });
        EXPECT_EQ(error.errorDescription(), "Line 1: " + noSession);
        EXPECT_TRUE(e.engine.syntheticCursor.events.empty());
        EXPECT_TRUE(e.engine.segmentDemoEffects.empty());
    }
}

TEST(ScriptElements, StatementsLeaveTheirCursorTrackOnlyWhileRecording) {
    struct Case {
        const char* name;
        std::string script;
        bool recording;
        // Only the last entry is compared with the last call the driver saw, so the list must not
        // be empty.
        std::vector<std::string> driverCalls;
        // Times follow from the 2.5 s that pass before the statement. A click gives the move at
        // 2.5, the press at 2.501 and the release at 2.55, the latter two both counted from the
        // move.
        std::vector<std::string> track;
    };
    const std::vector<Case> cases = {
        {"click: move, press 1 ms and release 50 ms later at the centre",
         "click \"Save\"",
         true,
         {"click Save"},
         {"move 120,210 @2.5", "down 120,210 left @2.501", "up 120,210 left @2.55"}},
        {"right click: only the track knows the button",
         "click \"text:Save\" right",
         true,
         {"click Save"},
         {"move 120,210 @2.5", "down 120,210 right @2.501", "up 120,210 right @2.55"}},
        {"outside a recording the element is clicked and nothing recorded",
         "click \"Save\"",
         false,
         {"click Save"},
         {}},
        {"move-to: one move, no click", "move-to \"Save\"", true, {"resolve Save"}, {"move 120,210 @2.5"}},
        {"wait-for records nothing", "wait-for \"Save\" timeout 3", true, {"wait-for Save"}, {}},
        {"fill: one click on the field",
         "fill \"Name\" \"Ann\"",
         true,
         {"fill Name Ann"},
         {"move 110,25 @2.5", "down 110,25 left @2.501", "up 110,25 left @2.55"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AppSession e;
        if (row.recording) e.recordFor(2.5);
        e.statements(row.script);
        EXPECT_EQ(e.driver->calls().back(), row.driverCalls.back());
        EXPECT_EQ(cursorTrack(e.engine), row.track);
        // These statements feed the cursor track alone; markers are left to `highlight` and the
        // zooms.
        EXPECT_TRUE(e.engine.segmentDemoEffects.empty());
        EXPECT_EQ(e.transcript, "");
        // The real pointer and keyboard are left alone.
        EXPECT_EQ(e.fakes.input->descriptions(), std::vector<std::string>{});
    }
}

TEST(ScriptElements, TargetsAndDriverFailuresBecomeRuntimeErrors) {
    struct Case {
        std::string script;
        std::string error;
    };
    // The rows fail at different stages: a target that cannot be parsed, an element the driver
    // does not know, and a variable that was never set. "text:Later" is reported as "Later",
    // without its prefix.
    const std::vector<Case> cases = {
        {"click \"\"", "Line 1: Invalid target: empty target"},
        {"move-to \"   \"", "Line 1: Invalid target: empty target"},
        {"fill \"css:\" \"x\"", "Line 1: Invalid target: css: requires a value"},
        {"click \"Missing\"", "Line 1: Element not found: Missing"},
        {"wait-for \"text:Later\"", "Line 1: Element not found: Later"},
        {"highlight \"Missing\"", "Line 1: Element not found: Missing"},
        {"zoom \"Missing\"", "Line 1: Element not found: Missing"},
        {"click $nothing", "Line 1: Undefined variable '$nothing'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.script);
        AppSession e;
        // A recording is running, so an event or marker entered before the failure would be seen
        // below. Both lists must stay empty: the trace is left only once the element has been
        // found.
        e.recordFor(1);
        ScriptError error = expectScriptError([&] { e.statements(row.script); });
        EXPECT_EQ(error.errorDescription(), row.error);
        EXPECT_TRUE(e.engine.syntheticCursor.events.empty());
        EXPECT_TRUE(e.engine.segmentDemoEffects.empty());
    }
}

TEST(ScriptElements, FieldThatRefusesItsValueIsTypedInto) {
    struct Case {
        // Absent means the setting is not written at all, which is a different case from "0", "-1"
        // and the unreadable "slow". All four end at the default 0.05, and only the positive "0.2"
        // is used.
        std::optional<std::string> typingDelay;
        std::string pace;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "0.05"}, {"0", "0.05"}, {"-1", "0.05"}, {"slow", "0.05"}, {"0.2", "0.2"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.typingDelay.value_or("(absent)"));
        AppSession e;
        // Written directly into the context and not by a `set` statement, so the text reaches
        // `fill` exactly as given here.
        if (row.typingDelay) e.engine.context().settings["typing-delay"] = *row.typingDelay;
        e.recordFor(2.5);
        // Neither empty nor the session's 4242, so both the switch of target and its return can be
        // observed.
        e.engine.inputSimulator->targetPID = 777;
        // The next driver call fails with an error that carries the field's rectangle, the same
        // one "Name" was added with. Its centre, 110,25, is where the click in the track must
        // appear.
        e.driver->failNext(DemoDriverError::valueSetUnsupported({10, 10, 200, 30}));
        e.statements("fill \"Name\" \"hello\"");
        const std::vector<FakeInputSimulator::Call> typed = e.fakes.input->calls();
        // Stops the test on any other count, since the lines below index the first call.
        ASSERT_EQ(typed.size(), 1u);
        EXPECT_EQ(typed[0].description, "type \"hello\" " + row.pace);
        EXPECT_EQ(typed[0].targetPID, 4242); // the session's process gets the keys
        // The session's process is the target for the typing alone; the one set before must be
        // back afterwards.
        EXPECT_EQ(e.engine.inputSimulator->targetPID, 777);
        // The same track as for a field that accepts its value directly: how the text got in makes
        // no difference to the recorded cursor.
        EXPECT_EQ(cursorTrack(e.engine),
                  (std::vector<std::string>{"move 110,25 @2.5", "down 110,25 left @2.501",
                                            "up 110,25 left @2.55"}));
        EXPECT_EQ(e.lines(),
                  std::vector<std::string>{
                      "Note: line 1: field does not support direct value-setting; filled via keystrokes"});
    }
}

TEST(ScriptElements, FillWithEnterWarnsOnBothPathsAndPressesNothing) {
    const std::string warning = "Warning: line 1: `fill ... enter` is not yet implemented; the field value "
                                "was set without pressing Enter.";
    // First the field takes the value, then it refuses it and the text is typed. The warning must
    // appear either way.
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "typed" : "set");
        AppSession e;
        if (refused) e.driver->failNext(DemoDriverError::valueSetUnsupported({10, 10, 200, 30}));
        e.statements("fill \"Name\" \"hello\" enter");
        // Only the last line is compared, because the typed path also prints its note about
        // keystrokes.
        EXPECT_EQ(e.lines().back(), warning);
        // A pressed Enter would show in the description, as in "type "ls" 0.05 enter". When the
        // value is set directly there may be no input call at all, and the loop then has nothing
        // to test.
        for (const std::string& call : e.fakes.input->descriptions())
            EXPECT_EQ(call.find("enter"), std::string::npos) << call;
    }
}

TEST(ScriptElements, HighlightMarksTheElementAndMovesTheCursor) {
    AppSession e;
    e.recordFor(1.5);
    e.statements("highlight \"Save\" duration 2 style glow");
    ASSERT_EQ(e.engine.segmentDemoEffects.size(), 1u);
    // The marker holds the style, the element's rectangle, the start at 1.5 s into the recording
    // and the duration of 2 s.
    EXPECT_EQ(
        e.engine.segmentDemoEffects[0],
        (DemoVisualEvent{DemoVisualEvent::Highlight{HighlightStyle::glow}, {100, 200, 40, 20}, 1.5, 2}));
    // One move to the centre of "Save" and no press, since highlighting does not click.
    EXPECT_EQ(cursorTrack(e.engine), std::vector<std::string>{"move 120,210 @1.5"});
}

TEST(ScriptZoom, ZoomLeavesAMarkerAndZoomsThePageWhereItCan) {
    const std::string refused =
        "Warning: line 1: page zoom unavailable (Unsupported: page zoom requires a Chrome "
        "(browser) session); using digital zoom.";
    struct Case {
        const char* name;
        std::string script;
        bool recording;
        bool quiet;
        std::vector<std::string> lines;
        // The mode the marker must end up with, not the one asked for: a page zoom in an
        // application session is recorded as digital. Without a value, neither marker nor cursor
        // move may exist.
        std::optional<ZoomMode> marker;
    };
    const std::vector<Case> cases = {
        {"digital zoom while recording",
         "zoom \"Save\" scale 2 duration 0.5",
         true,
         false,
         {},
         ZoomMode::digital},
        {"outside a recording nothing is recorded", "zoom \"Save\" scale 2", false, false, {}, std::nullopt},
        {"page zoom in an application session warns and zooms the picture instead",
         "zoom \"Save\" scale 2 duration 0.5 mode page",
         true,
         false,
         {refused},
         ZoomMode::digital},
        {"quiet: the same without the warning",
         "zoom \"Save\" scale 2 duration 0.5 mode page",
         true,
         true,
         {},
         ZoomMode::digital},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AppSession e(row.quiet);
        if (row.recording) e.recordFor(3);
        e.statements(row.script);
        EXPECT_EQ(e.lines(), row.lines);
        // The element is looked up in all rows, also outside a recording, where the lookup leaves
        // no trace in the markers or the track.
        EXPECT_EQ(e.driver->calls().back(), "resolve Save");
        if (row.marker) {
            // The rows that expect a marker all use scale 2 and duration 0.5, so those numbers are
            // fixed here along with the start at 3 s.
            const std::vector<DemoVisualEvent> marker{
                {DemoVisualEvent::Zoom{2, *row.marker}, {100, 200, 40, 20}, 3, 0.5}};
            EXPECT_EQ(e.engine.segmentDemoEffects, marker);
            EXPECT_EQ(cursorTrack(e.engine), std::vector<std::string>{"move 120,210 @3"});
        } else {
            EXPECT_TRUE(e.engine.segmentDemoEffects.empty());
            EXPECT_TRUE(e.engine.syntheticCursor.events.empty());
        }
    }
}

TEST(ScriptZoom, PageZoomInABrowserSessionAsksThePage) {
    EngineOnFakes e;
    // The driver comes into being during the `browser` statement, so the hook has to be in place
    // first. It gives the new driver the element that the zoom will look for.
    e.fakes.demo->prepareBrowser = [](FakeCDPDriver& driver) {
        driver.elements.addElement("#go", {0, 0, 10, 10});
    };
    e.statements("browser chrome \"http://127.0.0.1:8000/\"");
    e.transcript.clear();
    e.startRecording();
    e.statements("zoom \"css:#go\" scale 1.5 mode page");
    // The page is asked with the bare selector, without "css:", and with the scale from the
    // statement.
    EXPECT_EQ(e.fakes.demo->log->calls().back(), "zoom #1 '#go' 1.5");
    // No warning here, unlike in an application session, because this session can zoom the page
    // itself.
    EXPECT_EQ(e.transcript, "");
    ASSERT_EQ(e.engine.segmentDemoEffects.size(), 1u);
    // As the page does the zooming, the marker says so; a digital marker would stand for zooming
    // the picture.
    EXPECT_EQ(e.engine.segmentDemoEffects[0].kind,
              (DemoVisualEvent::Kind{DemoVisualEvent::Zoom{1.5, ZoomMode::page}}));
}

TEST(ScriptZoom, ZoomOutMarksAndResetsThePageInTheBackground) {
    {
        SCOPED_TRACE("neither a recording nor a session");
        EngineOnFakes e;
        // Unlike `zoom`, this is no error without a session: there is simply nothing to mark or
        // reset.
        e.statements("zoom-out");
        EXPECT_TRUE(e.engine.segmentDemoEffects.empty());
        EXPECT_EQ(e.transcript, "");
    }
    {
        SCOPED_TRACE("a recording: a marker back to 1 over the zero rectangle");
        AppSession e;
        e.recordFor(4);
        e.statements("zoom-out duration 0.75");
        // Scale 1 means back to normal size, and the empty rectangle is expected because
        // `zoom-out` names no element. For the same reason the cursor track stays empty below.
        const std::vector<DemoVisualEvent> marker{
            {DemoVisualEvent::Zoom{1, ZoomMode::digital}, Rect{}, 4, 0.75}};
        EXPECT_EQ(e.engine.segmentDemoEffects, marker);
        EXPECT_TRUE(e.engine.syntheticCursor.events.empty());
        EXPECT_EQ(e.transcript, "");
    }
}

// An application session has no page zoom: zoom-out resets nothing there (no thread that could
// only be refused).
TEST(ScriptZoom, ZoomOutLeavesAnApplicationSessionAlone) {
    // Held by pointer so that the engine can be destroyed in the middle of the test, before the
    // count is read.
    auto e = std::make_unique<AppSession>();
    // A copy of the shared pointer keeps the driver alive past the engine's end.
    std::shared_ptr<FakeDemoDriver> driver = e->driver;
    e->statements("zoom \"Save\" scale 2 mode page\nzoom-out");
    e.reset(); // joins whatever the engine started
    EXPECT_EQ(driver->realZoomCalls, 1) << "only the zoom itself asks for a page zoom";
}

// A reset still running when the browser session ends is waited for: it never reaches a closed
// driver. Both ends of a session are covered: a new `browser` and the end of the run.
TEST(ScriptZoom, ZoomOutResetsFinishBeforeTheBrowserCloses) {
    for (const std::string next : {"browser chrome \"http://127.0.0.1:8000/b\"", ""}) {
        SCOPED_TRACE(next.empty() ? "end of run" : next);
        EngineOnFakes e;
        // Long enough for the resets to be still under way when the session ends. Without the
        // delay they could finish first, and the test would pass without any waiting.
        e.fakes.demo->prepareBrowser = [](FakeCDPDriver& driver) { driver.zoomTime = 150ms; };
        e.statements("browser chrome \"http://127.0.0.1:8000/\"\nzoom-out\nzoom-out");
        if (next.empty())
            e.engine.closeCDPDriver();
        else
            e.statements(next);
        // Copied once, so the searches below all work on the same list.
        std::vector<std::string> calls = e.fakes.demo->log->calls();
        auto close = std::find(calls.begin(), calls.end(), "close #1");
        // Without a close entry the position would be the end of the list and the counts below
        // would prove nothing.
        ASSERT_NE(close, calls.end());
        // Both `zoom-out` statements must have completed their reset, at scale 1, before the
        // close, and none may follow it.
        EXPECT_EQ(std::count(calls.begin(), close, "zoom #1 ' ' 1"), 2);
        EXPECT_EQ(std::count(close, calls.end(), "zoom #1 ' ' 1"), 0);
    }
}

// A run that fails does not wait out a page that never answers its zoom reset: the reset is
// stopped before the browser closes.
TEST(ScriptZoom, FailedRunStopsItsZoomResets) {
    EngineOnFakes e(true);
    // Far beyond the 5 s allowed below, so a run that waited for the page would be noticed.
    e.fakes.demo->prepareBrowser = [](FakeCDPDriver& driver) { driver.zoomTime = 30s; };
    // Real time, not the engine's fake clock, because the question is whether the test itself is
    // held up.
    const auto start = std::chrono::steady_clock::now();
    expectScriptError([&] {
        // Uses execute and not the helper `statements`, as the point is how a complete run ends,
        // including the closing of its browser. The bad address in `navigate` makes the run fail
        // while the reset is still waiting.
        e.engine.execute("browser chrome \"http://127.0.0.1:8000/\"\nzoom-out\nnavigate \"nowhere\"");
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The whole log in order: the reset is recorded as cancelled before the close. There is no
    // entry for `navigate`, so its failure came before the browser was asked.
    EXPECT_EQ(e.fakes.demo->log->calls(),
              (std::vector<std::string>{"launch 0 http://127.0.0.1:8000/",
                                        "connect ws://127.0.0.1:9/devtools/page/FAKE",
                                        "zoom #1 ' ' 1 cancelled", "close #1"}));
}

// An engine that goes while a reset runs stops it and waits for it to end (the sanitizers see
// any use after free); a slow page does not hold the engine's end up.
TEST(ScriptZoom, EngineStopsAndOutlivesItsZoomResets) {
    auto e = std::make_unique<EngineOnFakes>();
    e->fakes.demo->prepareBrowser = [](FakeCDPDriver& driver) { driver.zoomTime = 30s; };
    e->statements("browser chrome \"http://127.0.0.1:8000/\"\nzoom-out");
    // The fakes go with the engine, so the log has to be shared before the reset in order to be
    // read afterwards.
    std::shared_ptr<BrowserCallLog> log = e->fakes.demo->log;
    // Taken after the statements, so the limit applies to the destruction alone.
    const auto start = std::chrono::steady_clock::now();
    e.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    std::vector<std::string> calls = log->calls();
    // The entry shows that the reset was ended by cancelling and not simply left behind; a reset
    // that ran its full 30 s would also break the time limit above.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "zoom #1 ' ' 1 cancelled"), calls.end());
}

} // namespace
} // namespace movlark::test
