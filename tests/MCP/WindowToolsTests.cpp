// The window tools on a scripted window list and window manager.
#include "Capture/CaptureWindow.hpp"
#include "Driving/ApplicationCatalog.hpp"
#include "MCP/Tools/WindowTools.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/X11Connection.hpp"
#include "Driving/ScriptError.hpp"
#include "support/FakeWindowManager.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// An empty application name stands for a window whose application is not known. Each window is
// marked as on screen, so in these tests that flag cannot be the reason why one is left out.
CaptureWindow window(uint32_t id, std::optional<std::string> app, std::string title, Rect frame) {
    CaptureWindow w;
    w.windowID = id;
    w.applicationName = std::move(app);
    w.title = std::move(title);
    w.frame = frame;
    w.isOnScreen = true;
    return w;
}

// A desktop whose window list the test sets, and whose window managers share one recorder.
struct ScriptedDesktop {
    std::vector<CaptureWindow> windows;
    // When true, reading the window list throws an X11Error instead of returning the list.
    bool unreadable = false;
    // Shared, so the calls it notes and the failures set on it carry over from one desktop() to
    // the next within a test.
    std::shared_ptr<test::FakeWindowManager> manager = std::make_shared<test::FakeWindowManager>();

    WindowTools::Desktop desktop() {
        // Both functions look at this object when they are called, not when the Desktop is made. A
        // test can therefore change the windows between two calls, and the object must outlive
        // each Desktop it hands out.
        return WindowTools::Desktop{[this] {
                                        if (unreadable) throw X11Error("cannot open display");
                                        return windows;
                                    },
                                    [this] { return std::shared_ptr<WindowManager>(manager); }};
    }
};

// Keeps a tool's own error apart from one that merely passes through it. The opening test for
// openApp relies on this to show that an X11Error after a successful start is not turned into a
// tool error.
std::string toolError(const std::function<void()>& call) {
    try {
        call();
        return "<no error>";
    } catch (const MCPToolError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return std::string("<other error: ") + error.what() + ">";
    }
}

// Collects the listed identifiers in the order of the reply, so a comparison checks the order as
// well as the selection. They are doubles because that is how the JSON value hands out numbers.
std::vector<double> ids(const JSONValue& listed) {
    std::vector<double> result;
    for (const JSONValue& entry : *listed["windows"]->arrayPointer())
        result.push_back(*entry["id"]->numberValue());
    return result;
}

TEST(WindowTools, ListWindowsFiltersByApplicationAndSkipsSlivers) {
    ScriptedDesktop scripted;
    // Window 3 is wide enough but just 1 high and must be left out, while window 4 with 1.5 by 1.5
    // must stay. That puts the limit at more than 1, not at 2. Window 2 has neither application
    // nor title and is listed all the same.
    scripted.windows = {
        window(1, "Safari", "Start", {10, 20, 300, 200}),
        window(2, std::nullopt, "", {0, 0, 50, 50}),
        window(3, "Safari", "thin", {0, 0, 300, 1}),
        window(4, "Safari", "just tall enough", {0, 0, 1.5, 1.5}),
        window(5, "Terminal", "zsh", {5, 5, 400, 300}),
    };
    struct Row {
        const char* arguments;
        std::vector<double> ids;
    };
    // A filter that is not a string is ignored. Otherwise it matches any part of the application
    // name without regard to case, so "fari" finds both Safari windows. The nameless window is
    // matched as "Unknown", the name it is listed under, and "start" finds nothing because titles
    // are not searched.
    const Row rows[] = {
        {R"({})", {1, 2, 4, 5}},        {R"({"app": 7})", {1, 2, 4, 5}}, {R"({"app": "SAFARI"})", {1, 4}},
        {R"({"app": "fari"})", {1, 4}}, {R"({"app": "unknown"})", {2}},  {R"({"app": "start"})", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(ids(WindowTools::listWindows(JSONReader::parse(row.arguments), scripted.desktop())),
                  row.ids);
    }

    const JSONValue listed = WindowTools::listWindows(JSONValue::object({}), scripted.desktop());
    // The whole entry is compared, so an extra or missing key would fail as well. The frame is
    // flattened into x, y, width and height.
    EXPECT_EQ((*listed["windows"]->arrayPointer())[0], JSONValue::object({{"id", 1},
                                                                          {"app", "Safari"},
                                                                          {"title", "Start"},
                                                                          {"x", 10},
                                                                          {"y", 20},
                                                                          {"width", 300},
                                                                          {"height", 200}}));
    EXPECT_EQ((*listed["windows"]->arrayPointer())[1]["app"], JSONValue("Unknown"));
    // The reply has the one key "windows" and nothing beside it.
    EXPECT_EQ(listed.objectPointer()->size(), 1u);

    // From here on the list cannot be read. listWindows replaces the X11Error with advice for the
    // caller and drops its original text.
    scripted.unreadable = true;
    EXPECT_EQ(
        toolError([&] { WindowTools::listWindows(JSONValue::object({}), scripted.desktop()); }),
        "Screen recording is not possible: no X display can be reached, or its screen cannot be read. Run "
        "inside an X11 session, or set DISPLAY (and XAUTHORITY) to an X server this user may use.");
}

TEST(WindowTools, OpenAppReportsTheFirstLargeWindowOfThatExactName) {
    ScriptedDesktop scripted;
    // The first three windows each test one rule. Window 9 has the name as a part of a longer one,
    // window 10 has the right name but is 1 high, and window 11 is the first to fit. Window 12
    // would fit too, but comes later.
    scripted.windows = {
        window(9, "Terminal Helper", "helper", {0, 0, 100, 100}),
        window(10, "Terminal", "", {0, 0, 100, 1}),
        window(11, "Terminal", "bash", {0, 0, 640, 480}),
        window(12, "Terminal", "zsh", {0, 0, 640, 480}),
    };
    const JSONValue opened =
        WindowTools::openApp(JSONReader::parse(R"({"app": "terminal"})"), scripted.desktop());
    // The name is matched without regard to case, but the reply repeats the caller's spelling,
    // "terminal", and not the window's "Terminal".
    EXPECT_EQ(opened, JSONValue::object({{"window_id", 11}, {"app", "terminal"}, {"title", "bash"}}));
    EXPECT_EQ(scripted.manager->calls(), std::vector<std::string>{"openApp terminal"});

    // Leaves just windows 9 and 10, neither of which qualifies. The application was started all
    // the same, so the error says that it was opened.
    scripted.windows.erase(scripted.windows.begin() + 2, scripted.windows.end());
    EXPECT_EQ(toolError([&] {
                  WindowTools::openApp(JSONReader::parse(R"({"app": "terminal"})"), scripted.desktop());
              }),
              "Opened terminal but could not find its window");

    // A failure is filed under the name of the operation and stays in force until it is removed.
    // The expected text is built in two layers: the tool's "Failed to open" with the name, then
    // the full description of the script error.
    scripted.manager->failures["openApp"] =
        std::make_exception_ptr(ScriptError::windowNotFound("Nothing is running but has no window"));
    EXPECT_EQ(toolError([&] {
                  WindowTools::openApp(JSONReader::parse(R"({"app": "Nothing"})"), scripted.desktop());
              }),
              "Failed to open Nothing: Window not found: Nothing is running but has no window");

    // Opened, but the window list cannot be read afterwards: not the caller's doing.
    scripted.manager->failures.clear();
    // With the failures gone the opening succeeds, and the error arises when the window is looked
    // up. It passes through unchanged, unlike in listWindows.
    scripted.unreadable = true;
    EXPECT_EQ(
        toolError([&] { WindowTools::openApp(JSONReader::parse(R"({"app": "x"})"), scripted.desktop()); }),
        "<other error: cannot open display>");
}

TEST(WindowTools, AppArgumentMustBeAString) {
    ScriptedDesktop scripted;
    // A missing value, a number and null are all treated alike: none of them is converted to a
    // name.
    for (const char* arguments : {R"({})", R"({"app": 3})", R"({"app": null})"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(toolError([&] { WindowTools::openApp(JSONReader::parse(arguments), scripted.desktop()); }),
                  "'app' parameter is required");
        EXPECT_EQ(toolError([&] { WindowTools::focusApp(JSONReader::parse(arguments), scripted.desktop()); }),
                  "'app' parameter is required");
    }
    // The refusals came before anything was asked of the window manager.
    EXPECT_TRUE(scripted.manager->calls().empty());
}

// A name longer than any application's is refused before the window manager is asked, and the
// refusal quotes only its beginning.
TEST(WindowTools, OverlongAppNamesAreRefusedUnechoed) {
    // One name of exactly the permitted length and one a single byte longer test both sides of the
    // limit.
    const std::string longest(ApplicationCatalog::maximumNameBytes, 'x');
    const std::string overlong = longest + "y";
    // The message quotes the first 64 characters and then gives the true length. The sizes are
    // written out here, so a change of maximumNameBytes must be followed by a change of this text.
    const std::string refusal = "Application name '" + std::string(64, 'x') + "… (1025 bytes)' is longer than 1024 bytes";
    using Tool = JSONValue (*)(const JSONValue&, const WindowTools::Desktop&);
    // Both tools have the same signature and go through the same checks. Each gets a fresh
    // desktop, so the count of calls starts at zero for it.
    for (Tool tool : {Tool(WindowTools::openApp), Tool(WindowTools::focusApp)}) {
        ScriptedDesktop scripted;
        EXPECT_EQ(toolError([&] { tool(JSONValue::object({{"app", overlong}}), scripted.desktop()); }), refusal);
        EXPECT_TRUE(scripted.manager->calls().empty());
        // The longest name allowed reaches the window manager.
        toolError([&] { tool(JSONValue::object({{"app", longest}}), scripted.desktop()); });
        // The outcome of the call above is ignored on purpose: this desktop lists no windows, so
        // openApp has none to report. What counts is that the request was passed on once.
        EXPECT_EQ(scripted.manager->calls().size(), 1u);
    }
}

TEST(WindowTools, FocusAppWrapsTheManagersError) {
    ScriptedDesktop scripted;
    EXPECT_EQ(WindowTools::focusApp(JSONReader::parse(R"({"app": "Editor"})"), scripted.desktop()),
              JSONValue::object({{"success", true}}));
    scripted.manager->failures["focusApp"] =
        std::make_exception_ptr(ScriptError::runtimeError(0, "Application not found: Editor"));
    EXPECT_EQ(toolError([&] {
                  WindowTools::focusApp(JSONReader::parse(R"({"app": "Editor"})"), scripted.desktop());
              }),
              "Failed to focus Editor: Application not found: Editor");
    // The failed attempt is noted like the successful one, hence two equal entries.
    EXPECT_EQ(scripted.manager->calls(), (std::vector<std::string>{"focusApp Editor", "focusApp Editor"}));
}

} // namespace
} // namespace movlark
