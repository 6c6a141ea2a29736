// The recording tools without a display: argument checks, the stop/pause/resume cycle over fake
// recorders, auto-stops racing stop_recording, and the Simulator and still tools on the fake
// Simulator driver.
#include "MCP/AutoStopScheduler.hpp"
#include "MCP/SessionContext.hpp"
#include "MCP/Tools/RecordingTools.hpp"
#include "MCP/Tools/WindowTargets.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCP/Transport/MCPToolError.hpp"

#include "Capture/StillCaptureError.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Encoding/FrameRateEstimator.hpp"
#include "Platform/TempFolder.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"
#include "Types/TimestampedFrame.hpp"
#include "support/Eventually.hpp"
#include "support/FakeCaptureSource.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Arguments and expected results both go through JSONReader, so the tests compare parsed values
// and the spacing inside a raw string has no effect.
JSONValue json(const std::string& text) {
    return JSONReader::parse(text);
}

// The message of the MCPToolError the call throws, or a note saying what happened instead.
template <class Call> std::string toolError(Call&& call) {
    // The notes for the other outcomes sit in angle brackets so that an exact comparison with a
    // tool text fails and shows what happened. Tests also compare with the notes on purpose: the
    // race test counts "<no error>", and the failing driver test expects "<other error: the device
    // went away>".
    try {
        call();
        return "<no error>";
    } catch (const MCPToolError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return std::string("<other error: ") + error.what() + ">";
    }
}

// A context with the auto-stop scheduler the server would give it; the scheduler is shut down
// before the context goes.
struct Session {
    SessionContext context{"test"};
    std::shared_ptr<AutoStopScheduler> scheduler = std::make_shared<AutoStopScheduler>();
    Session() { context.setAutoStopScheduler(scheduler); }
    // The body runs before the members are destroyed, and shutdown waits for a task that is
    // already running. An auto-stop under way when a test returns therefore ends while the context
    // still exists.
    ~Session() { scheduler->shutdown(); }

    // Registers a fake recording of `frames` frames under `id`.
    std::shared_ptr<test::FakeCaptureSource> record(const std::string& id, int frames = 3,
                                                    std::optional<double> duration = std::nullopt,
                                                    double titleBarHeight = 0) {
        // The recording and the caller share this one source, so a test can still read stopCount()
        // after the session has left the active list.
        auto source =
            std::make_shared<test::FakeCaptureSource>(test::FakeCaptureSource::framesOptions(frames));
        ActiveRecording recording;
        recording.sessionID = id;
        recording.recorder = source;
        recording.startTime = std::chrono::system_clock::now();
        // The stop test reads fps 24, width 300 and scale factor 2 back from the completed
        // recording, so a change here has to be made there as well.
        recording.fps = 24;
        recording.isRegion = false;
        recording.windowFrame = Rect{10, 20, 300, 200};
        recording.scaleFactor = 2;
        recording.titleBarHeight = titleBarHeight;
        // Without a duration the recording runs until a test stops it. With one it is also stopped
        // in the background, and zero or a negative number counts as already due.
        RecordingTools::registerRecording(context, std::move(recording), duration);
        return source;
    }
};

JSONValue sessionArgs(const std::string& id) {
    return JSONValue::object({{"session_id", id}});
}

// Looks for leftovers directly in the folder, not in its subfolders. The prefix has to stand at
// the very start of the name: rfind with position 0 tries no later place.
std::vector<std::string> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> found;
    // directory_iterator throws on a folder that does not exist. A folder nobody has created yet
    // holds no leftovers, so the answer is an empty list.
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    return found;
}

TEST(RecordingTools, DefinitionsUseOnlyThePlainSchemaKeywords) {
    struct Row {
        const MCPToolDefinition& definition;
        const char* name;
        std::vector<std::string> required;
    };
    const Row rows[] = {
        {RecordingTools::startRecordingDefinition(), "start_recording", {}},
        {RecordingTools::recordRegionDefinition(), "record_region", {"x", "y", "width", "height"}},
        {RecordingTools::stopRecordingDefinition(), "stop_recording", {"session_id"}},
        {RecordingTools::pauseRecordingDefinition(), "pause_recording", {"session_id"}},
        {RecordingTools::resumeRecordingDefinition(), "resume_recording", {"session_id"}},
        {RecordingTools::recordSimulatorDefinition(), "record_simulator", {}},
        {RecordingTools::captureStillDefinition(), "capture_still", {"output"}},
    };
    // Walks a schema: every object may hold only these keywords, and every property has a type.
    std::function<void(const JSONValue&, const std::string&)> check = [&](const JSONValue& schema,
                                                                          const std::string& where) {
        // ASSERT_TRUE returns from this lambda and not from the test: a schema that is no object
        // is reported and its walk ends, while the other definitions are still checked.
        ASSERT_TRUE(schema.objectPointer()) << where;
        // A keyword such as "enum" or "minimum" fails here, with the dotted path of the place that
        // uses it, for example "record_region.x". The keys under "properties" are argument names
        // and not keywords, so they are not held against this list; the recursion below checks
        // their values instead.
        for (const auto& [key, value] : *schema.objectPointer())
            EXPECT_TRUE(key == "type" || key == "description" || key == "properties" || key == "required")
                << where << " uses '" << key << "'";
        EXPECT_TRUE(schema["type"] && schema["type"]->stringPointer()) << where << " has no type";
        if (const JSONValue* properties = schema.find("properties"))
            for (const auto& [name, property] : *properties->objectPointer())
                check(property, where + "." + name);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.definition.name, row.name);
        EXPECT_FALSE(row.definition.description.empty());
        check(row.definition.inputSchema, row.name);
        EXPECT_EQ(row.definition.inputSchema["type"], JSONValue("object"));
        // The keys are compared as an array, so their order counts too: x, y, width, height. A
        // tool without required arguments has to leave the keyword out altogether, since an empty
        // array would fail the first branch below.
        JSONValue::Array required;
        for (const std::string& key : row.required)
            required.emplace_back(key);
        if (row.required.empty())
            EXPECT_FALSE(row.definition.inputSchema["required"]);
        else
            EXPECT_EQ(row.definition.inputSchema["required"], JSONValue(required));
    }
}

TEST(RecordingTools, FormatsDimensionsAndTruncatesNumbers) {
    // Whole values print without a decimal point and the others with one decimal, so 9000.75
    // becomes 9000.8. Negative zero must lose its sign. The size errors of record_region show
    // numbers in this form, as in "got 7680.5×4320".
    const std::pair<double, const char*> dimensions[] = {
        {8000, "8000"},      {7680.5, "7680.5"},
        {9000.75, "9000.8"}, {600, "600"},
        {-0.0, "0"},         {1e20, "100000000000000000000"}, // past the 64-bit range, still every digit
    };
    for (const auto& [value, text] : dimensions) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RecordingTools::formatDimension(value), text);
    }
    // The fraction is dropped towards zero, so -3.9 gives -3 and not -4, and values beyond the
    // range stop at its ends. Converting an out-of-range double to an integer is undefined in C++,
    // so the limits must be tested on the double first. The last row is the edge: as a double it
    // is 2⁶³, one more than the largest int64_t, so a test for "greater than the maximum" made in
    // doubles would let it through.
    const std::pair<double, int64_t> integers[] = {
        {29.97, 29},
        {0.5, 0},
        {-0.5, 0},
        {-3.9, -3},
        {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min()},
        {9223372036854775807.0, std::numeric_limits<int64_t>::max()}, // 2⁶³ after rounding to double
    };
    for (const auto& [value, integer] : integers) {
        SCOPED_TRACE(value);
        EXPECT_EQ(RecordingTools::truncatedInteger(value), integer);
    }
}

// Every check that comes before a recorder starts. Without a display, a call that passes them all
// fails at the window list (start_recording) or at the recorder's start (record_region), which
// shows that the argument was accepted.
TEST(RecordingTools, ChecksStartArgumentsInOrder) {
    test::ScopedEnvironment env;
    env.set("DISPLAY", std::nullopt);
    Session session;
    // With DISPLAY unset this is the text start_recording ends with once its arguments have
    // passed, so in the table it stands for "accepted", as regionStartFailed does for
    // record_region.
    const std::string permission = RecordingTools::screenRecordingPermissionMessage;
    const std::string regionStartFailed = "Failed to start region recording: ";
    struct Row {
        const char* tool;
        const char* arguments;
        std::string expected; // exact, or a prefix when it ends with ": "
    };
    // Rows with two faults fix the order: width 0 with fps 500 reports the size, and so does
    // 7680.5 with fps 0. The whole-number check on fps comes before the range check, so -0.5 is
    // called not whole instead of out of range. 1e300 is a whole double, passes the first check
    // and fails the second, shown as the largest 64-bit integer. An fps given as the string "60"
    // raises no error, whereas a string width counts as missing. A fractional or negative x is
    // accepted.
    const Row rows[] = {
        {"record_region", "{}", "x, y, width, height are required"},
        {"record_region", "[1, 2, 3, 4]", "x, y, width, height are required"},
        {"record_region", R"({"x": 0, "width": 100, "height": 100})", "x, y, width, height are required"},
        {"record_region", R"({"x": 0, "y": 0, "width": "100", "height": 100})",
         "x, y, width, height are required"},
        {"record_region", R"({"x": 0, "y": 0, "width": 0, "height": 100, "fps": 500})",
         "width and height must be positive (got 0\u00D7100)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": -1})",
         "width and height must be positive (got 100\u00D7-1)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 8000, "height": 600})",
         "Region dimensions must not exceed 7680 pixels per axis (got 8000\u00D7600)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 7680.5, "height": 4320, "fps": 0})",
         "Region dimensions must not exceed 7680 pixels per axis (got 7680.5\u00D74320)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": 0.5})",
         "fps must be a whole number of frames per second (got 0.5)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": 2.5})",
         "fps must be a whole number of frames per second (got 2.5)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": 0})",
         "fps must be between 1 and 120 (got 0)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": 121})",
         "fps must be between 1 and 120 (got 121)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": -0.5})",
         "fps must be a whole number of frames per second (got -0.5)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": 12.0})", regionStartFailed},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "duration": -1})",
         "duration must be greater than 0 seconds (got -1)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "duration": 0})",
         "duration must be greater than 0 seconds (got 0)"},
        {"start_recording", R"({"duration": -0.5, "app": "x"})",
         "duration must be greater than 0 seconds (got -0.5)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 100, "height": 100, "fps": 1e300})",
         "fps must be between 1 and 120 (got 9223372036854775807)"},
        {"record_region", R"({"x": 0, "y": 0, "width": 7680, "height": 4320, "fps": "60"})",
         regionStartFailed},
        {"record_region",
         R"({"x": -50.5, "y": 0, "width": 100, "height": 100, "fps": 120, "duration": 3600})",
         regionStartFailed},
        {"record_region",
         R"({"x": -50.5, "y": 0, "width": 100, "height": 100, "fps": 120, "duration": 1e300})",
         "duration must be at most 3600 seconds (got 1e+300)"},
        {"start_recording", R"({"duration": 3600.5, "app": "x"})",
         "duration must be at most 3600 seconds (got 3600.5)"},
        {"start_recording", R"({"fps": 0.5, "app": "x"})",
         "fps must be a whole number of frames per second (got 0.5)"},
        {"start_recording", R"({"fps": 29.97})",
         "fps must be a whole number of frames per second (got 29.97)"},
        {"start_recording", R"({"fps": "60", "app": "x"})", permission},
        {"start_recording", "{}", permission}, // the permission comes before "Either…"
        {"start_recording", R"({"window_id": 5e20, "crop": {}})", permission},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tool) + " " + row.arguments);
        const JSONValue arguments = json(row.arguments);
        const std::string message = toolError([&] {
            if (std::string(row.tool) == "record_region")
                RecordingTools::recordRegion(arguments, session.context);
            else
                RecordingTools::startRecording(arguments, session.context);
        });
        // The ending ": " is what marks a prefix row, so an exact text in the table must not end
        // that way. What follows the prefix is the cause of the failed start, which is left open
        // here.
        if (row.expected.ends_with(": "))
            EXPECT_EQ(message.rfind(row.expected, 0), 0u) << message;
        else
            EXPECT_EQ(message, row.expected);
    }
    // This covers the rows that got as far as starting a recorder too: a start that fails must not
    // leave a session registered.
    EXPECT_TRUE(session.context.activeSessionIDs().empty());
}

TEST(RecordingTools, PicksWindowsByNumberAndApplication) {
    auto window = [](uint32_t id, std::optional<std::string> app, double width = 300,
                     std::string title = "t") {
        CaptureWindow w;
        w.windowID = id;
        w.applicationName = std::move(app);
        w.frame = Rect{1, 2, width, 200};
        w.title = std::move(title);
        return w;
    };
    // Window 7 comes first among the Safari windows but is one unit wide, so the search must pass
    // over it and take 8. Windows 9 and 10 are then the two other matches: 9 differs in letter
    // case alone, and 7 is not counted. Window 11 has no application name at all, while 13 has an
    // empty one.
    const std::vector<CaptureWindow> windows = {
        window(123, "Terminal"), window(7, "Safari", 1),   window(8, "Safari"), window(9, "SAFARI"),
        window(10, "Safari"),    window(11, std::nullopt), window(12, "Saf"),   window(13, ""),
    };
    struct Row {
        const char* app;
        uint32_t expectedID; // 0: none
        int64_t otherMatches;
    };
    // The whole name has to match apart from letter case: "Saf" finds window 12 and none of the
    // Safari windows, "Sa" finds nothing, and neither does "Safari " with its trailing space. An
    // empty name finds window 13 with no other match, which shows that a missing name is not
    // treated as an empty one.
    const Row apps[] = {{"safari", 8, 2},     {"SaFaRi", 8, 2}, {"Saf", 12, 0},   {"Sa", 0, 0},
                        {"terminal", 123, 0}, {"", 13, 0},      {"Safari ", 0, 0}};
    for (const Row& row : apps) {
        SCOPED_TRACE(row.app);
        if (row.expectedID == 0) {
            EXPECT_EQ(toolError([&] { WindowTargets::byApplication(windows, row.app); }),
                      std::string("No window found for app '") + row.app +
                          "'. Use list_windows to see available windows.");
            continue;
        }
        WindowTargets::Match match = WindowTargets::byApplication(windows, row.app);
        EXPECT_EQ(match.window.windowID, row.expectedID);
        EXPECT_EQ(match.otherMatches, row.otherMatches);
    }

    EXPECT_EQ(WindowTargets::byNumber(windows, 123).window.windowID, 123u);
    // Numbers outside the 32-bit window space must not wrap onto a real window.
    for (int64_t number : {int64_t{4294967296} + 123, int64_t{-1}, std::numeric_limits<int64_t>::max()}) {
        // 2³² + 123 cut down to 32 bits is 123, the Terminal window, so a lookup that narrowed the
        // number before comparing would pick a real window. The error has to show the number as
        // the caller gave it.
        SCOPED_TRACE(number);
        EXPECT_EQ(toolError([&] { WindowTargets::byNumber(windows, number); }),
                  "Window ID " + std::to_string(number) +
                      " not found. Use list_windows to see available windows.");
    }

    // An empty application name is kept as "", while an empty title is left out of the result. The
    // next check is the opposite case: a missing application name drops the "app" key and a title
    // that has text appears.
    EXPECT_EQ(RecordingTools::resolvedTargetInfo(window(5, "", 300, "")),
              json(R"({"window_id": 5, "frame": {"x": 1, "y": 2, "w": 300, "h": 200}, "app": ""})"));
    // 4294967295 is the largest window number; it would come out as -1 if it passed through a
    // signed 32-bit type.
    EXPECT_EQ(
        RecordingTools::resolvedTargetInfo(window(4294967295u, std::nullopt, 300, "Über")),
        json(R"({"window_id": 4294967295, "frame": {"x": 1, "y": 2, "w": 300, "h": 200}, "title": "Über"})"));
}

TEST(RecordingTools, StopKeepsTheRecordingAndAnswersLaterCallsWithTheNotActiveTexts) {
    Session session;
    auto source = session.record("rec-aaaaaaaa", 3, std::nullopt, 23);
    // This second session stays active through the table below, so that the error texts have
    // something to list.
    session.record("rec-bbbbbbbb");

    // Pausing leaves the session active and its recorder running: resume and stop both still find
    // it afterwards, and stopCount() is 1 after the stop, so neither pause nor resume has stopped
    // the recorder.
    const JSONValue paused = RecordingTools::pauseRecording(sessionArgs("rec-aaaaaaaa"), session.context);
    EXPECT_EQ(paused,
              json(R"({"paused": true, "frames": 3, "note": "Capture stream continues running. For true )"
                   R"(pause, use stop_recording + start_recording."})"));
    EXPECT_EQ(RecordingTools::resumeRecording(sessionArgs("rec-aaaaaaaa"), session.context),
              json(R"({"resumed": true, "note": "Recording continues. Use stop_recording when done."})"));

    const JSONValue stopped = RecordingTools::stopRecording(sessionArgs("rec-aaaaaaaa"), session.context);
    EXPECT_EQ(stopped["session_id"], JSONValue("rec-aaaaaaaa"));
    EXPECT_EQ(stopped["frames"], JSONValue(3));
    // The lines below dereference this number, so the test has to end here if it is missing.
    ASSERT_TRUE(stopped["elapsed"] && stopped["elapsed"]->numberValue());
    EXPECT_GE(*stopped["elapsed"]->numberValue(), 0);
    EXPECT_EQ(source->stopCount(), 1);

    std::optional<CompletedRecording> completed = session.context.getCompletedRecording("rec-aaaaaaaa");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->frames.size(), 3u);
    // The event list has to be present and empty, which is not the same as having no list.
    ASSERT_TRUE(completed->events);
    EXPECT_TRUE(completed->events->empty());
    EXPECT_EQ(completed->fps, 24);
    EXPECT_FALSE(completed->isRegion);
    EXPECT_EQ(completed->windowFrame->width, 300);
    EXPECT_EQ(completed->scaleFactor, 2);
    EXPECT_EQ(completed->titleBarHeight, 23);
    // Compared exactly, without a tolerance: the duration stored with the recording and the
    // elapsed time in the reply have to be one measurement, not two readings of the clock.
    EXPECT_EQ(completed->duration, *stopped["elapsed"]->numberValue());

    struct Row {
        const char* name;
        std::function<JSONValue(const JSONValue&, SessionContext&)> tool;
        JSONValue arguments;
        std::string expected;
    };
    const std::string notActive = "No active recording with session ID 'rec-aaaaaaaa'. Active sessions: ";
    // Stop and pause add the list of active sessions to their error, while resume ends after the
    // identifier. An empty identifier is still a string, so it passes the check for a missing
    // argument and fails at the lookup. A number, absent arguments and an empty object count as no
    // identifier.
    const Row rows[] = {
        {"stop again", RecordingTools::stopRecording, sessionArgs("rec-aaaaaaaa"),
         notActive + R"(["rec-bbbbbbbb"])"},
        {"pause stopped", RecordingTools::pauseRecording, sessionArgs("rec-aaaaaaaa"),
         notActive + R"(["rec-bbbbbbbb"])"},
        {"resume stopped", RecordingTools::resumeRecording, sessionArgs("rec-aaaaaaaa"),
         "No active recording with session ID 'rec-aaaaaaaa'"},
        {"empty id", RecordingTools::stopRecording, sessionArgs(""),
         R"(No active recording with session ID ''. Active sessions: ["rec-bbbbbbbb"])"},
        {"numeric id", RecordingTools::stopRecording, json(R"({"session_id": 5})"),
         "'session_id' is required"},
        {"no arguments", RecordingTools::pauseRecording, json("null"), "'session_id' is required"},
        {"resume without id", RecordingTools::resumeRecording, json("{}"), "'session_id' is required"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toolError([&] { row.tool(row.arguments, session.context); }), row.expected);
    }

    RecordingTools::stopRecording(sessionArgs("rec-bbbbbbbb"), session.context);
    EXPECT_EQ(toolError([&] { RecordingTools::stopRecording(sessionArgs("rec-bbbbbbbb"), session.context); }),
              "No active recording with session ID 'rec-bbbbbbbb'. Active sessions: []");
    // The refused calls for rec-aaaaaaaa in the table must not have reached its recorder a second
    // time.
    EXPECT_EQ(source->stopCount(), 1);
}

// What the render tools read after stops: a fourth stopped recording evicts the least recently
// used one, whose identifier is then released; a recording still running is only active.
TEST(RecordingTools, StoppedRecordingsAreRetainedReleasedAndEvictedByTheContext) {
    Session session;
    for (const char* id : {"rec-00000001", "rec-00000002", "rec-00000003", "rec-00000004"}) {
        session.record(id);
        RecordingTools::stopRecording(sessionArgs(id), session.context);
    }
    session.record("rec-00000005");
    // None of the recordings has been read up to here, so the least recently used one is simply
    // the first that was stopped. Three stay, in the order they were stopped.
    EXPECT_EQ(session.context.completedSessionIDs(),
              (std::vector<std::string>{"rec-00000002", "rec-00000003", "rec-00000004"}));
    // An evicted identifier is remembered as released, so it can be told from one that still
    // belongs to a running recording, such as rec-00000005 below.
    EXPECT_TRUE(session.context.wasReleased("rec-00000001"));
    EXPECT_FALSE(session.context.getCompletedRecording("rec-00000001"));
    EXPECT_TRUE(session.context.getActiveRecording("rec-00000005"));
    EXPECT_FALSE(session.context.getCompletedRecording("rec-00000005"));
    EXPECT_FALSE(session.context.wasReleased("rec-00000005"));
}

TEST(RecordingTools, NewSessionIdentifiersAvoidLiveRetainedAndReleasedOnes) {
    Session session;
    session.record("rec-11111111"); // live
    session.record("rec-22222222");
    RecordingTools::stopRecording(sessionArgs("rec-22222222"), session.context); // retained
    session.record("rec-33333333");
    RecordingTools::stopRecording(sessionArgs("rec-33333333"), session.context);
    session.context.removeCompletedRecording("rec-33333333"); // released

    // The first three draws are each taken in a different way and the fourth is free. at() throws
    // if a fifth is asked for, so a search that fails to accept the free one ends the test instead
    // of looping on.
    const std::vector<std::string> draws = {"rec-11111111", "rec-22222222", "rec-33333333", "rec-44444444"};
    std::size_t drawn = 0;
    EXPECT_EQ(RecordingTools::newSessionID(session.context, [&] { return draws.at(drawn++); }),
              "rec-44444444");
    EXPECT_EQ(drawn, 4u);

    // Without a draw function of its own the call makes identifiers of "rec-" and eight lowercase
    // hexadecimal digits. The two drawn here are not registered in between, so the context does
    // nothing to keep them apart; they differ because each is drawn afresh.
    const std::regex form("rec-[0-9a-f]{8}");
    const std::string first = RecordingTools::newSessionID(session.context);
    const std::string second = RecordingTools::newSessionID(session.context);
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, second);
}

TEST(RecordingTools, AutoStopStopsOnceUnlessPausedOrStoppedFirst) {
    Session session;
    // Five sessions, one for each way a deadline can turn out: it comes due, is due at once, lies
    // in the past, finds the session paused, or finds it already stopped. The pause and the stop
    // by hand must happen within 0.3 seconds of their registration, or the auto-stop gets there
    // first.
    auto timed = session.record("rec-0000000a", 2, 0.3);
    auto immediate = session.record("rec-0000000b", 2, 0.0);
    auto negative = session.record("rec-0000000c", 2, -1.0);
    auto paused = session.record("rec-0000000d", 2, 0.3);
    RecordingTools::pauseRecording(sessionArgs("rec-0000000d"), session.context);
    auto byHand = session.record("rec-0000000e", 2, 0.3);
    RecordingTools::stopRecording(sessionArgs("rec-0000000e"), session.context);

    EXPECT_TRUE(test::eventually([&] { return session.context.activeSessionIDs().size() == 1; }, 3s));
    // The wait above can end before the deadline of the paused session, which was registered after
    // the timed one. The extra half second lets that deadline pass, so that a wrong stop would
    // show in the checks below.
    std::this_thread::sleep_for(500ms); // past every deadline
    EXPECT_EQ(session.context.activeSessionIDs(), std::vector<std::string>{"rec-0000000d"});
    // For the session stopped by hand, a count of 1 means its auto-stop found nothing left to do.
    // A negative duration stops its recorder just as zero does.
    for (const auto& source : {timed, immediate, negative, byHand})
        EXPECT_EQ(source->stopCount(), 1);
    // A deadline that comes due during a pause does not stop the recorder, and the session stays
    // active.
    EXPECT_EQ(paused->stopCount(), 0);
    EXPECT_EQ(toolError([&] { RecordingTools::stopRecording(sessionArgs("rec-0000000a"), session.context); }),
              R"(No active recording with session ID 'rec-0000000a'. Active sessions: ["rec-0000000d"])");
}

// Auto-stops firing while stop_recording is called for the same sessions: each recorder is
// stopped exactly once, and a losing stop_recording gets the not-active text.
TEST(RecordingTools, AutoStopRacingStopRecordingStopsExactlyOnce) {
    Session session;
    std::vector<std::shared_ptr<test::FakeCaptureSource>> sources;
    int handStops = 0;
    for (int i = 0; i < 60; ++i) {
        // Pads the number to three digits: for i = 7 the text is "1007", and without its first
        // character the identifier becomes "rec-race007".
        const std::string id = "rec-race" + std::to_string(1000 + i).substr(1);
        auto options = test::FakeCaptureSource::framesOptions(1);
        // The stop takes 0, 1 or 2 ms and the auto-stop is due after 0, 0.5, 1 or 1.5 ms. As 3 and
        // 4 share no factor, the 60 rounds go through all 12 combinations five times. The
        // recording is built by hand here because Session::record offers no stop delay.
        options.stopDelay = std::chrono::milliseconds(i % 3);
        auto source = std::make_shared<test::FakeCaptureSource>(options);
        ActiveRecording recording;
        recording.sessionID = id;
        recording.recorder = source;
        RecordingTools::registerRecording(session.context, std::move(recording), 0.0005 * (i % 4));
        sources.push_back(source);
        // These are the rounds whose auto-stop is due at once. The short sleep gives the scheduler
        // a chance to win, since stop_recording would otherwise follow right behind the
        // registration.
        if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        const std::string message =
            toolError([&] { RecordingTools::stopRecording(sessionArgs(id), session.context); });
        if (message == "<no error>")
            ++handStops;
        else
            EXPECT_EQ(message.rfind("No active recording with session ID '" + id + "'", 0), 0u) << message;
    }
    EXPECT_TRUE(test::eventually([&] { return session.context.activeSessionIDs().empty(); }, 5s));
    // A session may have left the active list while its recorder is still stopping. Shutdown waits
    // for running work, so the counts read below are final.
    session.scheduler->shutdown();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sources[i]->stopCount(), 1);
    }
    // Which side wins a given round depends on timing, so the test asks for no more than one win
    // by stop_recording. Without any, the loop would have shown nothing about that side of the
    // race.
    EXPECT_GT(handStops, 0);
}

TEST(AutoStopScheduler, RunsTasksInDeadlineOrderAndSkipsCancelledOnes) {
    AutoStopScheduler scheduler;
    std::mutex mutex;
    std::vector<std::string> ran;
    auto task = [&](const std::string& name) {
        // The name is copied into the task because the parameter refers to a temporary string that
        // is gone once this call returns, long before the task runs. The mutex is needed because
        // tasks run outside the test's own thread.
        return scheduler.makeTask([&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        });
    };
    auto late = task("late"), early = task("early"), cancelled = task("cancelled"), never = task("never");
    // The late task is armed first, so running in the order of arming would give late before early
    // and fail the comparison at the end.
    scheduler.arm(late, 0.25);
    scheduler.arm(early, 0.05);
    scheduler.arm(cancelled, 0.1);
    scheduler.arm(early, 0); // armed once only
    cancelled->cancel();
    // The three are late, early and cancelled. A cancelled task keeps its place until it is
    // removed, and arming early a second time adds no entry. The count has to be read before the
    // 0.05 seconds of the early task are over.
    EXPECT_EQ(scheduler.pendingCount(), 3u); // `never` was never armed
    EXPECT_TRUE(test::eventually([&] { return scheduler.pendingCount() == 0; }, 3s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
}

TEST(AutoStopScheduler, ShutdownWaitsForRunningWorkAndDropsTheRest) {
    AutoStopScheduler scheduler;
    std::atomic<bool> started{false}, finished{false}, dropped{false};
    auto slow = scheduler.makeTask([&] {
        started = true;
        std::this_thread::sleep_for(300ms);
        finished = true;
    });
    auto pending = scheduler.makeTask([&] { dropped = true; });
    scheduler.arm(slow, 0);
    scheduler.arm(pending, 60);
    // Shutdown must meet the slow task while it runs. A task still waiting in the queue would be
    // dropped, and the check on `finished` would fail.
    ASSERT_TRUE(test::eventually([&] { return started.load(); }, 3s));
    scheduler.shutdown();
    // No waiting here: the slow task sleeps for 300 ms, so the flag can be set at this point only
    // if shutdown itself waited for it. The task due in 60 seconds is dropped instead of waited
    // for.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(dropped);
    scheduler.arm(scheduler.makeTask([&] { dropped = true; }), 0); // after shutdown: nothing runs
    // A second shutdown has to be harmless. Session depends on that: the race test shuts its
    // scheduler down by hand and the destructor does it again.
    scheduler.shutdown();
    EXPECT_FALSE(dropped);
}

// A driver whose recording fails after it already wrote into the movie file.
class FailingStartDriver : public FakeSimulatorDriver {
public:
    using FakeSimulatorDriver::FakeSimulatorDriver;
    void startVideoRecording(const std::string&, const std::filesystem::path& to) override {
        // The temporary stream is closed at the end of this statement, so the partial movie is on
        // disk before the exception is thrown, and recordSimulator has to remove it on its way
        // out.
        std::ofstream(to) << "partial";
        throw std::runtime_error("the device went away");
    }
};

// A 400x800 portrait screen. The sizes expected in the tests below follow from these numbers, so
// changing them means working those out again.
FakeSimulatorDriver::Options smallScreen() {
    FakeSimulatorDriver::Options options;
    options.screenWidth = 400;
    options.screenHeight = 800;
    options.framesPerSecond = 10;
    return options;
}

TEST(RecordSimulator, StoresFittedFramesAsACompletedRecording) {
    Session session;
    session.context.setSimulatorDriver(std::make_shared<FakeSimulatorDriver>(smallScreen()));
    // The capital X in the size and the capital C in the fit are deliberate: neither may depend on
    // letter case.
    const JSONValue result = RecordingTools::recordSimulator(
        json(R"({"duration": 1.5, "size": "200X400", "fit": "Cover"})"), session.context);
    EXPECT_EQ(result["width"], JSONValue(200));
    EXPECT_EQ(result["height"], JSONValue(400));
    ASSERT_TRUE(result["frames"] && result["frames"]->numberValue());
    EXPECT_GE(*result["frames"]->numberValue(), 1); // the fake renders fewer frames on a busy machine

    const std::string id = *result["session_id"]->stringValue();
    std::optional<CompletedRecording> completed = session.context.getCompletedRecording(id);
    ASSERT_TRUE(completed);
    // The number of frames differs from run to run, so the reply is checked against the stored
    // recording and not against a fixed count.
    EXPECT_EQ(static_cast<double>(completed->frames.size()), *result["frames"]->numberValue());
    for (const TimestampedFrame& frame : completed->frames.decodeAll()) {
        EXPECT_EQ(frame.image.width(), 200);
        EXPECT_EQ(frame.image.height(), 400);
    }
    // This is the duration that was asked for, stored exactly, and not a measured time.
    EXPECT_EQ(completed->duration, 1.5);
    // The result is stored like a region recording at scale 1, so its frame has the size of the
    // fitted pictures, 200x400, and not that of the 400x800 screen.
    EXPECT_TRUE(completed->isRegion);
    EXPECT_EQ(completed->scaleFactor, 1.0);
    EXPECT_EQ(completed->windowFrame->width, 200);
    EXPECT_EQ(completed->windowFrame->height, 400);
    // The frame times vary with the load on the machine, so the expected rate is worked out from
    // the stored times by the same estimator instead of being written down as a number.
    EXPECT_EQ(completed->fps, FrameRateEstimator::nominalFPS(completed->frames.times(), 30));
    EXPECT_TRUE(completed->events && completed->events->empty());
    EXPECT_TRUE(session.context.activeSessionIDs().empty());
    EXPECT_EQ(toolError([&] { RecordingTools::stopRecording(sessionArgs(id), session.context); }),
              "No active recording with session ID '" + id + "'. Active sessions: []");

    // Without a size, frames are capped at 800 pixels wide.
    FakeSimulatorDriver::Options wide = smallScreen();
    // 1000x500 is wider than the cap, so it shrinks by 800/1000 and the height follows: 500 × 0.8
    // = 400.
    wide.screenWidth = 1000;
    wide.screenHeight = 500;
    session.context.setSimulatorDriver(std::make_shared<FakeSimulatorDriver>(wide));
    const JSONValue capped = RecordingTools::recordSimulator(json(R"({"duration": 0.5})"), session.context);
    EXPECT_EQ(capped["width"], JSONValue(800));
    EXPECT_EQ(capped["height"], JSONValue(400));
    EXPECT_TRUE(filesStartingWith(TempFolder::privateFolder(), "movlark-simulator-").empty());
}

TEST(RecordSimulator, FailsWithTheToolsTextsAndLeavesNoMovieBehind) {
    Session session;
    // The session has no driver yet. The size is wrong as well, so the text shows that the missing
    // driver is reported before the size is looked at.
    EXPECT_EQ(
        toolError([&] { RecordingTools::recordSimulator(json(R"({"size": "nonsense"})"), session.context); }),
        "Simulator capture is not available in this MCP session.");

    session.context.setSimulatorDriver(std::make_shared<FakeSimulatorDriver>(smallScreen()));
    struct Row {
        const char* arguments;
        std::string expected;
    };
    // The first row has two faults and reports the device, so the device is looked up before the
    // size is read. The last one is about the product of both sides: 100000 × 100000 is 10¹⁰
    // pixels, far above 8192 × 8192 = 67108864.
    const Row rows[] = {
        {R"({"device": "nope", "size": "0x0"})",
         "No simulator matching 'nope'.\nBooted simulators:\n  Fake iPhone "
         "(FAKE0000-0000-4000-8000-000000000001)"},
        {R"({"size": "12x"})", "size must be WxH, for example 1320x2868"},
        {R"({"size": "0x10"})", "size must be WxH, for example 1320x2868"},
        {R"({"size": "100000x100000"})",
         "size 100000x100000 is too large: at most 67108864 pixels (8192x8192)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(toolError([&] { RecordingTools::recordSimulator(json(row.arguments), session.context); }),
                  row.expected);
    }

    session.context.setSimulatorDriver(std::make_shared<FailingStartDriver>(smallScreen()));
    // The driver's own exception comes through as it is and is not turned into an MCPToolError,
    // hence the note from toolError instead of a tool text.
    EXPECT_EQ(toolError([&] { RecordingTools::recordSimulator(json("{}"), session.context); }),
              "<other error: the device went away>");
    EXPECT_TRUE(filesStartingWith(TempFolder::privateFolder(), "movlark-simulator-").empty());
    EXPECT_TRUE(session.context.completedSessionIDs().empty());
}

TEST(RecordSimulator, CancellingTheWaitStopsTheDeviceRecordingAndStoresNothing) {
    Session session;
    auto driver = std::make_shared<FakeSimulatorDriver>(smallScreen());
    session.context.setSimulatorDriver(driver);
    // Declared before the thread on purpose. Locals are destroyed in reverse order and a jthread
    // joins in its destructor, so the canceller has finished before the stop source goes.
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(400ms);
        stop.request_stop();
    });
    const auto begun = std::chrono::steady_clock::now();
    {
        // recordSimulator takes no stop token; it finds the one that this scope makes current. The
        // scope ends with the block, so the calls after it are not cancelled.
        CurrentTask::Scope task(stop.get_token());
        EXPECT_THROW(RecordingTools::recordSimulator(json(R"({"duration": 60})"), session.context),
                     CancellationError);
    }
    // Far below the 60 seconds asked for, which shows that the wait was broken off and not sat
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_TRUE(session.context.completedSessionIDs().empty());
    EXPECT_TRUE(filesStartingWith(TempFolder::privateFolder(), "movlark-simulator-").empty());
    // The device recording was ended: a new one can start.
    EXPECT_NO_THROW(driver->startVideoRecording(FakeSimulatorDriver::defaultDevice().udid,
                                                test::makeTempDir() / "again.mp4"));
    driver->stopVideoRecording();
}

TEST(CaptureStill, ChecksFormatOutputAndTargetInOrder) {
    test::ScopedEnvironment env;
    env.set("DISPLAY", std::nullopt);
    Session session;
    const std::string output = (test::makeTempDir() / "still.png").string();
    struct Row {
        std::string arguments;
        std::string expected;
    };
    // The format is checked first, then the output, then the target, and "PNG" is refused because
    // the format is case-sensitive. Values of the wrong type are passed over: a format of 5 means
    // png, and false, "12" and [] do not count as targets. An empty region object does count and
    // fails on its missing numbers. The simulator goes before a window, even when it is an empty
    // string. In the last row the text "12" is ignored and the application is used.
    const Row rows[] = {
        {R"({"format": "gif"})", "format must be one of: png, jpeg"},
        {R"({"format": "PNG", "output": "x.png", "window_id": 1})", "format must be one of: png, jpeg"},
        {R"({"window_id": 1})", "'output' is required"},
        {R"({"output": 5, "window_id": 1})", "'output' is required"},
        {R"({"output": "x"})", "A target is required: 'simulator', 'window_id', 'app', or 'region'"},
        {R"({"output": "x", "simulator": false, "window_id": "12", "region": []})",
         "A target is required: 'simulator', 'window_id', 'app', or 'region'"},
        {R"({"output": "x", "region": {}})", "region requires positive x, y, w, h"},
        // The output's name is checked before the target: nothing is captured for a wrong name.
        {R"({"output": "x.gif", "window_id": 1})",
         "The output 'x.gif' names gif data, but the still is png: give the output a .png name"},
        {R"({"output": "shot.JPG"})",
         "The output 'shot.JPG' names jpeg data, but the still is png: pass format jpeg or give the output a "
         ".png name"},
        {R"({"output": "a.png", "format": "jpeg", "region": {}})",
         "The output 'a.png' names png data, but the still is jpeg: pass format png or give the output a .jpg "
         "name"},
        {R"({"output": "a.mp4", "format": "jpeg"})",
         "The output 'a.mp4' names mp4 data, but the still is jpeg: give the output a .jpg name"},
        // Neutral names and the format's own spellings pass on to the target checks.
        {R"({"output": "x.tmp"})", "A target is required: 'simulator', 'window_id', 'app', or 'region'"},
        {R"({"output": "x.apng"})", "A target is required: 'simulator', 'window_id', 'app', or 'region'"},
        {R"({"output": "x.jpeg", "format": "jpeg"})",
         "A target is required: 'simulator', 'window_id', 'app', or 'region'"},
        {R"({"output": "x", "region": {"x": -200, "y": 0, "w": 0, "h": 10}})",
         "region requires positive x, y, w, h"},
        {R"({"output": "x", "region": {"x": 0, "y": 0, "w": 10}})", "region requires positive x, y, w, h"},
        {R"({"output": "x", "simulator": true, "window_id": 1})",
         "Simulator capture is not available in this MCP session."},
        {R"({"output": "x", "simulator": "", "window_id": 1})",
         "Simulator capture is not available in this MCP session."},
        {R"({"output": "x", "format": 5, "window_id": 12.7})",
         RecordingTools::screenRecordingPermissionMessage},
        {R"({"output": "x", "window_id": "12", "app": "Terminal"})",
         RecordingTools::screenRecordingPermissionMessage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(toolError([&] { RecordingTools::captureStill(json(row.arguments), session.context); }),
                  row.expected);
    }
}

TEST(CaptureStill, WritesTheSimulatorScreenFittedAndLeavesNoShotBehind) {
    Session session;
    session.context.setSimulatorDriver(std::make_shared<FakeSimulatorDriver>(smallScreen()));
    const std::filesystem::path folder = test::makeTempDir();
    struct Row {
        std::string arguments;
        int width, height;
        bool jpeg;
    };
    // The first row gives no size and keeps the 400x800 of the screen. The others must come out at
    // exactly 160x100, although the screen has another shape. "fake iphone" finds the device in
    // spite of its letter case.
    const Row rows[] = {
        {R"({"simulator": true, "output": ")" + (folder / "native.png").string() + "\"}", 400, 800, false},
        {R"({"simulator": "fake iphone", "size": "160x100", "fit": "cover", "format": "jpeg", "output": ")" +
             (folder / "cover.jpg").string() + "\"}",
         160, 100, true},
        {R"({"simulator": true, "size": "160X100", "fit": "stretch", "output": ")" +
             (folder / "s.png").string() + "\"}",
         160, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const JSONValue result = RecordingTools::captureStill(json(row.arguments), session.context);
        // These two keys describe a window that was picked, so a still of the simulator must not
        // carry them.
        EXPECT_FALSE(result["target"]);
        EXPECT_FALSE(result["other_matches"]);
        EXPECT_EQ(result["width"], JSONValue(row.width));
        EXPECT_EQ(result["height"], JSONValue(row.height));
        const std::filesystem::path path = *result["path"]->stringValue();
        EXPECT_TRUE(path.is_absolute());
        std::ifstream file(path, std::ios::binary);
        // Starts as zeros, so an empty or unreadable file fails the comparison below instead of
        // comparing stray memory.
        unsigned char magic[2] = {};
        file.read(reinterpret_cast<char*>(magic), 2);
        EXPECT_EQ(magic[0], row.jpeg ? 0xFF : 0x89); // JPEG's SOI, or PNG's signature
        // Pillow reads the file back, so the size is confirmed by the picture itself and not just
        // by the reply. The assertion on the count guards the access to the first frame.
        std::vector<test::ReferenceFrame> decoded = test::pillowFrames(path);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].width, row.width);
        EXPECT_EQ(decoded[0].height, row.height);
    }
    EXPECT_TRUE(filesStartingWith(TempFolder::privateFolder(), "movlark-mcp-shot-").empty());
}

TEST(CaptureStill, AFailedWriteNamesItsCauseAndLeavesAnExistingFileAsItWas) {
    Session session;
    session.context.setSimulatorDriver(std::make_shared<FakeSimulatorDriver>(smallScreen()));
    const std::filesystem::path folder = test::makeTempDir();
    // A name the folder takes, but whose hidden part file beside it would be too long to create.
    const std::filesystem::path existing = folder / std::string(240, 'a');
    std::ofstream(existing) << "keep me";
    // A directory under the output's name lets the part file be created beside it and makes the
    // last step fail, the one that puts the file in place. This row therefore checks the cleanup
    // after a late failure, whereas the others fail before there is a part file.
    std::filesystem::create_directory(folder / "taken.jpeg");
    struct Row {
        std::string output;
        std::string expected;
    };
    // Linux file systems commonly allow 255 bytes in a name, so one of 240 characters fits while a
    // longer one derived from it may not. Having no extension, it also passes the check of the
    // name against the format. For /proc the system's reason is left open, which is why the texts
    // are compared as prefixes.
    const Row rows[] = {
        {existing.string(), "Could not write the jpeg image: could not create a file in " + folder.string() +
                                ": File name too long"},
        {(folder / "missing" / "x.jpg").string(),
         "Could not write the jpeg image: could not create a file in " + (folder / "missing").string() +
             ": No such file or directory"},
        {(folder / "taken.jpeg").string(), "Could not write the jpeg image: could not replace " +
                                               (folder / "taken.jpeg").string() + ": Is a directory"},
        {"/proc/x.jpg", "Could not write the jpeg image: could not create a file in /proc: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        // Caught here and not through toolError because the kind of the error is checked as well.
        try {
            RecordingTools::captureStill(
                JSONValue::object({{"simulator", true}, {"format", "jpeg"}, {"output", row.output}}),
                session.context);
            // Without this line a call that throws nothing would pass unnoticed, since the checks
            // are all in the handler.
            ADD_FAILURE() << "the write succeeded";
        } catch (const StillCaptureError& error) {
            EXPECT_EQ(error.kind(), StillCaptureError::Kind::writeFailed);
            EXPECT_EQ(error.description().rfind(row.expected, 0), 0u) << error.description();
        }
    }
    EXPECT_EQ(test::readFileText(existing), "keep me");
    // A missing parent folder is an error; the tool must not create it.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_EQ(toolError([&] {
                  RecordingTools::captureStill(JSONValue::object({{"simulator", true}, {"output", ""}}),
                                               session.context);
              }),
              "'output' is required");
    // Nothing but what the test made is left in the folder: every part file went.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    // The two are the file with the long name and the directory taken.jpeg, both made above.
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(filesStartingWith(TempFolder::privateFolder(), "movlark-mcp-shot-").empty());
}

} // namespace
} // namespace movlark
