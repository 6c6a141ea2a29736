// The discovery tools on scripted drivers: which driver a call opens, what it refuses before
// opening one, and that every driver it opens is closed before it answers.
#include "MCP/Tools/DiscoveryTools.hpp"
#include "Foundation/JSONReader.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Driving/DemoDriverError.hpp"
#include "support/FakeChromeLauncher.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A driver with a fixed element list; it notes what it was asked.
class ListingDriver : public DemoDriver {
public:
    std::vector<DiscoveredElement> elements;
    // When set, both listing and resolving throw it, but only after logging the call, so the log
    // still shows how far the tool got.
    std::optional<DemoDriverError> failure;
    // Not owned, and null until makeDriver points it at the log of the ScriptedDrivers. It must be
    // set before the first call, and the driver must not outlive that object.
    std::vector<std::string>* log = nullptr;

    ElementRect resolveTarget(const ElementQuery& query) override {
        log->push_back("resolve " + query.value);
        if (failure) throw *failure;
        // Only the text is compared, exactly and in list order, so the first match wins and the
        // kind of query plays no part. No match throws the not-found error that the resolving tool
        // turns into an answer.
        for (const DiscoveredElement& element : elements)
            if (element.text == query.value) return {element.rect};
        throw DemoDriverError::notFound(query.value);
    }
    // Discovery must only look. Clicking, filling and waiting throw here, so a tool that tried to
    // act on the target would fail its test.
    ElementRect click(const ElementQuery&) override { throw DemoDriverError::unsupported("click"); }
    ElementRect fill(const ElementQuery&, const std::string&) override {
        throw DemoDriverError::unsupported("fill");
    }
    ElementRect waitFor(const ElementQuery&, double) override { throw DemoDriverError::unsupported("wait"); }
    Rect contentRegion() override { return {}; }
    // The limit is logged but not applied: the tests check the number the tool passes down, and
    // the whole list comes back even for a limit of 1.
    std::vector<DiscoveredElement> listElements(int limit) override {
        log->push_back("list " + std::to_string(limit));
        if (failure) throw *failure;
        return elements;
    }
};

// Drivers that open ListingDrivers and log every step as "launch URL", "connect", "settle",
// "ax PID", "close".
struct ScriptedDrivers {
    // The callbacks from drivers() point at this launcher and at the other members, so one
    // ScriptedDrivers gathers the traces of several calls until a test clears the log.
    test::FakeChromeLauncher launcher;
    std::vector<std::string> log;
    bool trusted = true;
    std::vector<DiscoveryTools::RunningApplication> applications;
    std::vector<DiscoveredElement> elements;
    // Handed to each driver made from now on; a driver that is already open keeps the failure it
    // was given.
    std::optional<DemoDriverError> driverFailure;
    // Thrown by the connect step itself, before any driver or closing callback exists.
    std::optional<DemoDriverError> connectFailure;

    // The callbacks capture this object by pointer, so the result is valid only while the
    // ScriptedDrivers lives and stays in place. The settings they read, such as the trust flag and
    // the application list, are looked up at call time, not when the bundle is built.
    DiscoveryTools::Drivers drivers() {
        DiscoveryTools::Drivers d;
        d.launcher = &launcher;
        d.connect = [this](ChromeLauncher::Session) {
            // Logged before the failure is thrown, so a refused connection leaves "connect" with
            // no "close" after it.
            log.push_back("connect");
            if (connectFailure) throw *connectFailure;
            // The handle pairs the driver with the callback that ends the browser session. Here
            // that callback only logs, which lets a test see when, and whether, the tool closed
            // it.
            return DiscoveryTools::DriverHandle{makeDriver(), [this] { log.push_back("close"); }};
        };
        d.settle = [this](double seconds) {
            // The text form has six decimals, so 1.5 becomes "1.500000" and its first three
            // characters give "1.5".
            log.push_back("settle " + std::to_string(seconds).substr(0, 3));
        };
        d.accessibilityTrusted = [this] { return trusted; };
        d.runningApplications = [this] { return applications; };
        d.makeAXDriver = [this](int32_t pid) -> std::unique_ptr<DemoDriver> {
            // A driver for a running application comes without a closing callback, so its traces
            // end with the listing or the resolving and hold no "close".
            log.push_back("ax " + std::to_string(pid));
            return makeDriver();
        };
        return d;
    }

    std::unique_ptr<DemoDriver> makeDriver() {
        auto driver = std::make_unique<ListingDriver>();
        // Elements and failure are copied when the driver is made, while the log is shared.
        // Changing the script afterwards affects the next driver, not this one.
        driver->elements = elements;
        driver->failure = driverFailure;
        driver->log = &log;
        return driver;
    }
};

// Turns the outcome of a call into text that can be compared. A tool error gives its bare message,
// while a driver error that got through is wrapped in "<driver error: ...>", so a test can tell a
// translated failure from one passed on unchanged. The general handler comes last so that it
// cannot take either of the two specific kinds.
std::string toolError(const std::function<void()>& call) {
    try {
        call();
        return "<no error>";
    } catch (const MCPToolError& error) {
        return error.message;
    } catch (const DemoDriverError& error) {
        return "<driver error: " + error.description() + ">";
    } catch (const std::exception& error) {
        return std::string("<other error: ") + error.what() + ">";
    }
}

TEST(DiscoveryTools, ListElementsOpensTheRightDriverAndClosesIt) {
    ScriptedDrivers scripted;
    // Two entries share the name XTerm, and the rows expect process 42, so the first match in the
    // list is the one used.
    scripted.applications = {{"Gedit", "gedit", 41}, {"XTerm", "xterm", 42}, {"XTerm", "xterm", 43}};
    // The second element has no selector and a width of -3, the two cases the full comparison
    // further down looks at.
    scripted.elements = {{"button", "Save", "css:#submit", {10, 20, 80, 30}},
                         {"AXStaticText", "Hello", std::nullopt, {1, 2, -3, 4}}};
    struct Row {
        const char* arguments;
        std::vector<std::string> log;
    };
    // The first row has both a url and an app, and the url wins. A url that is a number counts as
    // absent, so the app is used. Limits are held between 1 and 500: 0 becomes 1 and 1000 becomes
    // 500. A fraction is cut, 2.7 to 2, and a limit given as text falls back to 100.
    const Row rows[] = {
        {R"({"url": "http://127.0.0.1:8000/", "app": "XTerm"})",
         {"connect", "settle 1.5", "list 100", "close"}},
        {R"({"url": "", "app": "XTerm", "limit": 0})", {"ax 42", "list 1"}},
        {R"({"url": 5, "app": "xterm", "limit": 1000})", {"ax 42", "list 500"}},
        {R"({"app": "Gedit", "limit": "9"})", {"ax 41", "list 100"}},
        {R"({"app": "gedit", "limit": 2.7})", {"ax 41", "list 2"}},
        // Beyond the 64-bit range the number is no integer at all: the default.
        {R"({"app": "XTerm", "limit": -1e300})", {"ax 42", "list 100"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        // The drivers are shared by the rows, so the trace is emptied before each call.
        scripted.log.clear();
        const JSONValue listed =
            DiscoveryTools::listElements(JSONReader::parse(row.arguments), scripted.drivers());
        // Comparing the whole trace checks the order as well as the steps: the page gets its 1.5
        // seconds after connecting and before listing, and closing comes last.
        EXPECT_EQ(scripted.log, row.log);
        EXPECT_EQ(listed["count"], JSONValue(2));
        // This 2 is the number of keys in the answer, "count" and "elements"; the 2 above it is
        // the number of elements.
        EXPECT_EQ(listed.objectPointer()->size(), 2u);
    }
    // Of the six rows only the first names a usable url, so a second launch would mean that an
    // application row had started a browser.
    EXPECT_EQ(scripted.launcher.launches().size(), 1u);
    EXPECT_EQ(scripted.launcher.launches()[0].port, 9335);
    EXPECT_EQ(scripted.launcher.launches()[0].url, "http://127.0.0.1:8000/");

    const JSONValue listed =
        DiscoveryTools::listElements(JSONReader::parse(R"({"app": "XTerm"})"), scripted.drivers());
    // A missing selector is written as null, so the key is there for every element. The width of
    // -3 is reported as 3 while x stays 1: the size loses its sign and the origin does not move.
    EXPECT_EQ(*listed["elements"],
              JSONValue::array(
                  {JSONValue::object(
                       {{"role", "button"},
                        {"text", "Save"},
                        {"selector", "css:#submit"},
                        {"rect", JSONValue::object({{"x", 10}, {"y", 20}, {"width", 80}, {"height", 30}})}}),
                   JSONValue::object(
                       {{"role", "AXStaticText"},
                        {"text", "Hello"},
                        {"selector", nullptr},
                        {"rect", JSONValue::object({{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}})}})}));

    scripted.elements.clear();
    // Finding nothing is a normal answer with a count of 0 and an empty array, not an error.
    EXPECT_EQ(DiscoveryTools::listElements(JSONReader::parse(R"({"app": "Gedit"})"), scripted.drivers()),
              JSONValue::object({{"count", 0}, {"elements", JSONValue::Array{}}}));
}

TEST(DiscoveryTools, RefusalsComeBeforeAnyDriverOpens) {
    ScriptedDrivers scripted;
    scripted.applications = {{"XTerm", "xterm", 42}};
    struct Row {
        const char* arguments;
        std::string message;
        // Granted unless a row says otherwise, so only the accessibility row fails for lack of
        // permission.
        bool trusted = true;
    };
    const std::string invalidURL = "': expected an absolute http, https, file, about or data URL";
    // Names must match in full: "xter" and " XTerm" are not running, with no prefix match and no
    // trimming. A bad url is refused even beside a running app, so the call does not fall back to
    // the app. The javascript row needs the delimiter x because its text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string.
    const Row rows[] = {
        {R"({})", "Provide either 'url' (Chrome page) or 'app' (running app name) to inspect"},
        {R"({"app": 12})", "Provide either 'url' (Chrome page) or 'app' (running app name) to inspect"},
        {R"({"url": ""})", "Provide either 'url' (Chrome page) or 'app' (running app name) to inspect"},
        {R"({"app": "XTerm"})",
         "Accessibility is required to inspect XTerm: the accessibility bus (AT-SPI) cannot be reached. "
         "Install at-spi2-core and run inside a desktop session with a D-Bus session bus "
         "(DBUS_SESSION_BUS_ADDRESS set).",
         false},
        {R"({"app": "xter"})", "App not running: xter"},
        {R"({"app": " XTerm"})", "App not running:  XTerm"},
        {R"({"url": "--renderer-cmd-prefix=touch /tmp/x", "app": "XTerm"})",
         "Invalid url '--renderer-cmd-prefix=touch /tmp/x" + invalidURL},
        {R"({"url": "example.com"})", "Invalid url 'example.com" + invalidURL},
        {R"x({"url": "javascript:alert(1)"})x", "Invalid url 'javascript:alert(1)" + invalidURL},
        {R"({"url": "http://"})", "Invalid url 'http://" + invalidURL},
        {R"({"url": "http:///path"})", "Invalid url 'http:///path" + invalidURL},
        {R"({"url": "https://a b"})", "Invalid url 'https://a b" + invalidURL},
        {R"({"url": "file:relative"})", "Invalid url 'file:relative" + invalidURL},
        {R"({"url": "chrome://settings"})", "Invalid url 'chrome://settings" + invalidURL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        scripted.trusted = row.trusted;
        EXPECT_EQ(toolError([&] {
                      DiscoveryTools::listElements(JSONReader::parse(row.arguments), scripted.drivers());
                  }),
                  row.message);
        // The same arguments go through the resolving tool, which must refuse them in the same
        // words. A valid target is added first, because that tool checks its target before
        // anything else and would otherwise report that instead.
        EXPECT_EQ(toolError([&] {
                      // The parsed value is a temporary that ends with this statement, so its
                      // members are copied out before one is added.
                      JSONValue::Object params = *JSONReader::parse(row.arguments).objectPointer();
                      params["target"] = "text:Save";
                      DiscoveryTools::resolveTarget(JSONValue(params), scripted.drivers());
                  }),
                  row.message);
    }
    // Checked once after all rows: neither a launch nor any logged step may have happened in
    // either tool.
    EXPECT_TRUE(scripted.launcher.launches().empty());
    EXPECT_TRUE(scripted.log.empty());

    // The accepted side of the same rule: the scheme may be in capitals, a host may carry a port,
    // and about and data urls need no slashes.
    for (const char* url : {"https://example.com/a?b#c", "HTTP://host:1/", "file:///tmp/page.html",
                            "about:blank", "data:text/html,<b>x</b>"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(DiscoveryTools::isInspectableURL(url));
    }
}

TEST(DiscoveryTools, DriverFailuresAndTheirCleanUp) {
    ScriptedDrivers scripted;
    scripted.applications = {{"XTerm", "xterm", 42}};

    scripted.launcher.failWith(DemoDriverError::actionFailed("Google Chrome is not installed"));
    // The launcher's failure has to arrive as a tool error. Had it passed through as a driver
    // error, the text would be wrapped in "<driver error: ...>".
    EXPECT_EQ(toolError([&] {
                  DiscoveryTools::listElements(JSONReader::parse(R"({"url": "about:blank"})"),
                                               scripted.drivers());
              }),
              "Action failed: Google Chrome is not installed");
    // The launch failed, so connecting was never tried and there is nothing to close.
    EXPECT_TRUE(scripted.log.empty());

    // A new fake launcher drops the failure set above, so the next call gets as far as connecting.
    scripted.launcher = test::FakeChromeLauncher();
    scripted.connectFailure =
        DemoDriverError::actionFailed("Chrome did not expose a debuggable page on port 9335");
    EXPECT_EQ(toolError([&] {
                  DiscoveryTools::listElements(JSONReader::parse(R"({"url": "about:blank"})"),
                                               scripted.drivers());
              }),
              "Action failed: Chrome did not expose a debuggable page on port 9335");
    // No handle came back from the failed connection, so the trace has no "close".
    EXPECT_EQ(scripted.log, std::vector<std::string>{"connect"});

    // A listing that fails passes its error on unchanged, after the browser is closed.
    scripted.connectFailure.reset();
    scripted.log.clear();
    scripted.driverFailure = DemoDriverError::actionFailed("page went away");
    EXPECT_EQ(toolError([&] {
                  DiscoveryTools::listElements(JSONReader::parse(R"({"url": "about:blank"})"),
                                               scripted.drivers());
              }),
              "<driver error: Action failed: page went away>");
    // The listing threw, yet "close" still follows it: the session is ended on the error path too.
    EXPECT_EQ(scripted.log, (std::vector<std::string>{"connect", "settle 1.5", "list 100", "close"}));

    // The accessibility driver refusing becomes the tool's message.
    scripted.driverFailure.reset();
    // A separate bundle with one callback replaced; the application list and the trust flag still
    // come from the script.
    DiscoveryTools::Drivers refusing = scripted.drivers();
    refusing.makeAXDriver = [](int32_t) -> std::unique_ptr<DemoDriver> {
        throw DemoDriverError::permissionDenied("Accessibility permission is required to drive apps");
    };
    EXPECT_EQ(
        toolError([&] { DiscoveryTools::listElements(JSONReader::parse(R"({"app": "xterm"})"), refusing); }),
        "Permission denied: Accessibility permission is required to drive apps");
}

TEST(DiscoveryTools, ResolveTargetAnswersFoundOrWhyNot) {
    ScriptedDrivers scripted;
    scripted.applications = {{"XTerm", "xterm", 42}};
    scripted.elements = {{"button", "Save", "css:#submit", {10, 20, 80, 30}}};

    // The answer repeats the target exactly as it was sent, spaces included, while the driver is
    // asked for the trimmed value without its "text:" prefix, as the trace below shows.
    EXPECT_EQ(
        DiscoveryTools::resolveTarget(
            JSONReader::parse(R"({"target": "  text:Save ", "url": "about:blank"})"), scripted.drivers()),
        JSONValue::object(
            {{"found", true},
             {"target", "  text:Save "},
             {"rect", JSONValue::object({{"x", 10}, {"y", 20}, {"width", 80}, {"height", 30}})}}));
    EXPECT_EQ(scripted.log, (std::vector<std::string>{"connect", "settle 1.5", "resolve Save", "close"}));

    scripted.log.clear();
    // A target without a prefix is looked up as text. Not finding it is an answer with a reason,
    // not a tool error, so the caller can try another target.
    EXPECT_EQ(
        DiscoveryTools::resolveTarget(JSONReader::parse(R"({"target": "Open", "app": "XTerm"})"),
                                      scripted.drivers()),
        JSONValue::object({{"found", false}, {"target", "Open"}, {"reason", "Element not found: Open"}}));
    // Other driver errors raised while resolving are also given as the reason. Listing differs
    // here: it passes the driver's error on.
    scripted.driverFailure =
        DemoDriverError::unsupported("role: targets are AX-only; use css: or text: in a browser session");
    EXPECT_EQ(DiscoveryTools::resolveTarget(
                  JSONReader::parse(R"({"target": "role:AXButton/OK", "url": "about:blank"})"),
                  scripted.drivers())["reason"],
              JSONValue("Unsupported: role: targets are AX-only; use css: or text: in a browser session"));
    // The browser session is closed even though the driver threw.
    EXPECT_EQ(scripted.log.back(), "close");

    struct Row {
        const char* arguments;
        const char* message;
    };
    // A missing target and one that is not text share a message. One made only of spaces gets past
    // that check, is trimmed and is then refused as empty by the target parser. A prefix alone is
    // not enough either: "text:" needs a value, and "role:/OK" lacks the role before the slash.
    const Row rows[] = {
        {R"({"url": "about:blank"})", "'target' is required (e.g. \"text:Save\", \"css:#submit\")"},
        {R"({"target": "", "url": "about:blank"})",
         "'target' is required (e.g. \"text:Save\", \"css:#submit\")"},
        {R"({"target": 3, "url": "about:blank"})",
         "'target' is required (e.g. \"text:Save\", \"css:#submit\")"},
        {R"({"target": "   ", "url": "about:blank"})", "Invalid target: empty target"},
        {R"({"target": "text:", "url": "about:blank"})", "Invalid target: text: requires a value"},
        {R"({"target": "role:/OK", "url": "about:blank"})",
         "Invalid target: role: requires a non-empty AX role name"},
        // The target is checked before the url.
        {R"({"target": "css:", "url": "--renderer-cmd-prefix=x"})", "Invalid target: css: requires a value"},
    };
    // Emptied so that the check after the loop covers these rows alone.
    scripted.log.clear();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(toolError([&] {
                      DiscoveryTools::resolveTarget(JSONReader::parse(row.arguments), scripted.drivers());
                  }),
                  row.message);
    }
    // Every bad target was refused before a browser was connected or an application driver made.
    EXPECT_TRUE(scripted.log.empty());
}

} // namespace
} // namespace movlark
