/*
 * Runs a CDPConnection, and then a CDPDriver on top of one, against a fake transport instead of a
 * browser. A request goes from send() to the transport, whose responder may hand back reply frames
 * at once; without a responder the test pushes frames itself. Replies find their caller by id, and
 * ids count up from 1 in each connection, so tests name ids by the order of their sends and use
 * waitForSent() to fix that order before they push, close or cancel. The driver tests script the
 * page's answers, then compare the driver's results with the requests the page recorded.
 */
#include "FakeCDPTransport.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Driving/CDPConnection.hpp"
#include "Driving/CDPDriver.hpp"
#include "Driving/DemoDriverError.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::FakeCDPTransport;
using test::replyFrame;

// Turns the outcome of a call into text, so a test can compare the kind of failure and its message
// in one step. A DemoDriverError gives its own description, another std::exception gets the prefix
// "other: ", and a call that returns gives "no error". The driver error is caught first, so it
// never gets the prefix.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DemoDriverError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

// The connection owns the transport. The raw pointer beside it is for pushing frames and reading
// what was sent, and must not be used once the connection is gone.
struct Connected {
    FakeCDPTransport* transport;
    std::unique_ptr<CDPConnection> connection;
};

// Takes the raw pointer before the transport moves into the connection: moving a unique_ptr leaves
// the object at its address, while the local pointer is null afterwards. The connection is already
// started when a test gets it. With no responder, a request stays unanswered until the test pushes
// a frame.
Connected connected(FakeCDPTransport::Responder responder = {}) {
    auto transport = std::make_unique<FakeCDPTransport>(std::move(responder));
    FakeCDPTransport* raw = transport.get();
    auto connection = std::make_unique<CDPConnection>(std::move(transport));
    connection->start();
    return {raw, std::move(connection)};
}

// Answers every request with {"echo": METHOD}.
std::vector<std::string> echo(const JSONValue& request) {
    return {replyFrame(*request["id"]->numberValue(), JSONValue::object({{"echo", *request["method"]}}))};
}

TEST(CDPConnection, NumbersRequestsAndRoutesReplies) {
    Connected fixture = connected(echo);
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    EXPECT_EQ(connection->send("A.first"), (JSONValue::Object{{"echo", "A.first"}}));
    EXPECT_EQ(connection->send("B.second", {{"p", 1}}), (JSONValue::Object{{"echo", "B.second"}}));
    // A parameter that cannot be written still uses up its number.
    EXPECT_ANY_THROW(connection->send("C.bad", {{"n", std::nan("")}}));
    connection->send("D.fourth");
    std::vector<std::string> sent = transport->sent();
    ASSERT_EQ(sent.size(), 3u);
    // The refused third request took id 3 without reaching the transport, so the three frames sent
    // carry 1, 2 and 4: sent[2] is D.fourth with id 4.
    for (auto [index, id] : {std::pair{0, 1}, {1, 2}, {2, 4}})
        EXPECT_EQ((*JSONReader::parse(sent[index])["id"]).numberValue(), id);
}

TEST(CDPConnection, RepliesErrorsAndNoiseAreSortedOut) {
    // Each request gets five frames that must be skipped before its own answer. If one of them
    // stopped the reading or were taken for the reply, the send behind it would fail or return the
    // wrong object.
    Connected fixture = connected([](const JSONValue& request) -> std::vector<std::string> {
        double id = *request["id"]->numberValue();
        std::string method = *request["method"]->stringValue();
        // The id goes into the frames as an integer; to_string on the double would write 1.000000.
        std::string idText = std::to_string(static_cast<int>(id));
        // Noise first: an event, a reply nobody waits for, garbage, then the real answer.
        std::vector<std::string> frames = {R"({"method":"Page.frameNavigated","params":{}})", R"({"id":999,"result":{}})",
                                           "not json", "[1]", "\xff\xfe"};
        if (method == "Empty") frames.push_back(R"({"id":)" + idText + "}");
        if (method == "Fails") frames.push_back(R"({"id":)" + idText + R"(,"error":{"code":1}})");
        if (method == "FailsLoudly") frames.push_back(R"({"id":)" + idText + R"(,"error":{"message":"No node"}})");
        return frames;
    });
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    // A reply with neither result nor error counts as success with an empty object.
    EXPECT_EQ(connection->send("Empty"), JSONValue::Object{});
    // An error object without a message gets the fixed text "CDP error"; the next case passes the
    // browser's own message on.
    EXPECT_EQ(failureOf([&] { connection->send("Fails"); }), "Action failed: CDP error");
    EXPECT_EQ(failureOf([&] { connection->send("FailsLoudly"); }), "Action failed: No node");
}

TEST(CDPConnection, ARequestWithoutReplyTimesOut) {
    Connected fixture = connected();
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    const auto start = std::chrono::steady_clock::now();
    // The third argument is the limit in seconds, and the failure names the method that went
    // unanswered.
    EXPECT_EQ(failureOf([&] { connection->send("Never.answered", {}, 0.3); }),
              "Action failed: CDP request timed out: Never.answered");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the wait ran its full 0.3 seconds. The upper one is loose, so a
    // busy machine does not fail the test.
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LT(elapsed, 5);
    // A late reply to it is dropped; the connection still works.
    transport->push(replyFrame(1, JSONValue::object({})));
    // send() blocks this thread, so the reply has to come from another. The timed-out request was
    // the first one sent, so a count of 2 means "Next" has gone out under id 2. A reply pushed
    // earlier would match no waiting request and be dropped, and "Next" would then time out.
    std::thread answer([&] {
        transport->waitForSent(2);
        transport->push(replyFrame(2, JSONValue::object({{"ok", true}})));
    });
    EXPECT_EQ(connection->send("Next"), (JSONValue::Object{{"ok", true}}));
    answer.join();
}

TEST(CDPConnection, CloseFailsEveryWaiterAndEverySendAfter) {
    Connected fixture = connected();
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    std::vector<std::future<std::string>> waiters;
    // Each waiter needs its own thread because send() blocks. The index is captured by value,
    // since the loop variable changes while the threads run.
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [&, i] {
            return failureOf([&] { connection->send("Waits." + std::to_string(i)); });
        }));
    // Without this wait, close() could come before some of the sends. Those would fail as sends on
    // a closed connection, and the test would no longer cover requests that are already waiting.
    transport->waitForSent(3);
    connection->close();
    for (auto& waiter : waiters) EXPECT_EQ(waiter.get(), "Action failed: CDP connection closed");
    // A send on a closed connection fails right away instead of waiting out its time limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { connection->send("Later"); }), "Action failed: CDP connection closed");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1);
}

TEST(CDPConnection, TheBrowserGoingAwayEndsTheConnection) {
    Connected fixture = connected();
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    auto waiter = std::async(std::launch::async, [&] { return failureOf([&] { connection->send("Waits"); }); });
    transport->waitForSent(1);
    // Closes the transport underneath the connection, not the connection itself. The waiting
    // request and the later send must still end as they do after the connection's own close().
    transport->close(); // as when the socket fails
    EXPECT_EQ(waiter.get(), "Action failed: CDP connection closed");
    EXPECT_EQ(failureOf([&] { connection->send("Later"); }), "Action failed: CDP connection closed");
}

TEST(CDPConnection, ASendFailureFailsOnlyThatRequest) {
    Connected fixture = connected([](const JSONValue& request) -> std::vector<std::string> {
        if (request["method"]->stringValue() == "Breaks") throw std::runtime_error("write failed");
        return {};
    });
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    auto waiter = std::async(std::launch::async, [&] { return failureOf([&] { connection->send("Waits", {}, 2); }); });
    // Makes "Waits" the first request, so that the reply pushed below under id 1 belongs to it.
    transport->waitForSent(1);
    // The exception from the responder reaches the caller as it was thrown, hence the "other: "
    // prefix. The request waiting under id 1 is not disturbed by it.
    EXPECT_EQ(failureOf([&] { connection->send("Breaks"); }), "other: write failed");
    transport->push(replyFrame(1, JSONValue::object({})));
    EXPECT_EQ(waiter.get(), "no error");
}

TEST(CDPConnection, CancellationEndsTheWait) {
    Connected fixture = connected();
    [[maybe_unused]] FakeCDPTransport* transport = fixture.transport;
    std::unique_ptr<CDPConnection>& connection = fixture.connection;
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] {
        // The stop token is bound inside the thread that sends and around the send; it is not an
        // argument of send().
        CurrentTask::Scope scope(stop.get_token());
        try {
            connection->send("Waits");
        } catch (const CancellationError&) {
            // Only a CancellationError counts. A different exception would be kept by the future
            // and thrown again by get(), which fails the test.
            return true;
        }
        return false;
    });
    transport->waitForSent(1);
    stop.request_stop();
    EXPECT_TRUE(waiter.get());
}

// ---- The driver over a scripted page ----

// A page that answers each script by what it contains.
struct ScriptedPage {
    // Value of a Runtime.evaluate by a substring of its expression (first match); none: an
    // exception result without a value.
    std::vector<std::pair<std::string, JSONValue>> values;
    // The requests in the order they came, so a test can check order and ids as well as content.
    std::vector<JSONValue> requests;
    // Held while a request is recorded and answered. A mutex cannot be copied, so neither can the
    // page, and driverOn() shares it through a pointer.
    std::mutex mutex;

    std::vector<std::string> operator()(const JSONValue& request) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        const double id = *request["id"]->numberValue();
        // Commands other than an evaluation succeed with an empty result, whatever their method.
        if (request["method"]->stringValue() != "Runtime.evaluate") return {replyFrame(id, JSONValue::object({}))};
        const std::string expression = *(*request["params"])["expression"]->stringValue();
        // The list is searched in order, so where a script contains two needles the earlier entry
        // decides. Put the more specific needle first.
        for (const auto& [needle, value] : values)
            if (expression.find(needle) != std::string::npos)
                return {replyFrame(id, JSONValue::object({{"result", JSONValue::object({{"type", "object"}, {"value", value}})}}))};
        return {replyFrame(id, JSONValue::object({{"result", JSONValue::object({{"type", "object"}})},
                                                  {"exceptionDetails", JSONValue::object({})}}))};
    }
};

// Builds a driver whose page the test can still reach: the lambda holds a shared pointer, so the
// transport answers from the same values the test set and records into the same request list. The
// connection is started before the driver takes it over.
std::unique_ptr<CDPDriver> driverOn(const std::shared_ptr<ScriptedPage>& page) {
    auto connection = std::make_unique<CDPConnection>(
        std::make_unique<FakeCDPTransport>([page](const JSONValue& request) { return (*page)(request); }));
    connection->start();
    return std::make_unique<CDPDriver>(std::move(connection));
}

// A box in page units. Its centre is 10 + 100/2 = 60 across and 20 + 30/2 = 35 down.
const JSONValue kBox = JSONValue::object({{"x", 10}, {"y", 20}, {"w", 100}, {"h", 30}});

TEST(CDPDriver, ClickPressesAndReleasesAtThePageCentre) {
    auto page = std::make_shared<ScriptedPage>();
    page->values = {{"outerWidth", JSONValue::object({{"ow", 600}, {"oh", 400}, {"ih", 360}})}, {"getBoundingClientRect", kBox}};
    auto driver = driverOn(page);
    // The page reports a width of 600 in a window 1200 wide, so one page unit is 2 screen units.
    // The 400 - 360 = 40 above the content become 80 on screen. The box then lands at x = 100 +
    // 10*2 = 120 and y = 50 + 80 + 20*2 = 170, with a size of 200 by 60.
    driver->calibrate({100, 50, 1200, 800});
    ElementRect rect = driver->click(ElementQuery::parse("css:#go"));
    EXPECT_EQ(rect.frame, (Rect{120, 170, 200, 60}));
    std::vector<JSONValue> mouse;
    // How many mouse events came before the first script that waits for an animation frame. It is
    // 0 when that script ran ahead of them all and empty when it never ran, so the two cases stay
    // distinct.
    std::optional<std::size_t> frameWait;
    for (const JSONValue& request : page->requests) {
        if (request["method"]->stringValue() == "Input.dispatchMouseEvent") mouse.push_back(*request["params"]);
        else if (!frameWait && request["method"]->stringValue() == "Runtime.evaluate" &&
                 (*request["params"])["expression"]->stringValue()->find("requestAnimationFrame") != std::string::npos)
            frameWait = mouse.size();
    }
    // The page has drawn before the pointer comes (a page that has not drops the input), and the
    // pointer arrives before it presses: a fresh page can drop a press that no move preceded.
    EXPECT_EQ(frameWait, std::optional<std::size_t>(0));
    ASSERT_EQ(mouse.size(), 3u);
    // Mouse events use the page's own coordinates, so the centre is (60, 35) despite the scale of
    // 2, while the returned frame is in screen coordinates.
    EXPECT_EQ(mouse[0], JSONValue::object({{"type", "mouseMoved"}, {"x", 60}, {"y", 35}}));
    EXPECT_EQ(mouse[1], JSONValue::object({{"type", "mousePressed"}, {"x", 60}, {"y", 35}, {"button", "left"}, {"clickCount", 1}}));
    EXPECT_EQ(*mouse[2]["type"], JSONValue("mouseReleased"));
}

TEST(CDPDriver, FailuresOfTheElementOperations) {
    auto page = std::make_shared<ScriptedPage>();
    // The element is there for the lookup, gone when the fill script runs.
    page->values = {{"el.value=", false}, {"getBoundingClientRect", kBox}};
    auto driver = driverOn(page);
    EXPECT_EQ(failureOf([&] { driver->fill(ElementQuery::parse("css:#gone"), "x"); }),
              "Element not found: #gone");
    // A click on a role target is refused as unsupported, whereas the wait for one further down
    // runs out as not found.
    EXPECT_EQ(failureOf([&] { driver->click(ElementQuery::parse("role:AXButton/OK")); }),
              "Unsupported: role: targets are AX-only; use css: or text: in a browser session");
    // A limit of zero ends in a failure even though a script that measures an element would get
    // kBox from this page.
    EXPECT_EQ(failureOf([&] { driver->waitFor(ElementQuery::parse("css:#x"), 0); }), "Element not found: #x");
    const std::size_t asked = page->requests.size();
    EXPECT_EQ(failureOf([&] { driver->waitFor(ElementQuery::parse("role:AXButton/OK"), 0.25); }), "Element not found: OK");
    EXPECT_EQ(page->requests.size(), asked); // a role query never reaches the page

    // With no values, each evaluation gets the exception result, so no lookup succeeds. Without a
    // calibration the content region is an empty rectangle, not an error.
    auto empty = std::make_shared<ScriptedPage>();
    auto nothing = driverOn(empty);
    EXPECT_EQ(failureOf([&] { nothing->resolveTarget(ElementQuery::parse("Save")); }),
              "Element not found: Save");
    EXPECT_EQ(nothing->contentRegion(), Rect{});
    EXPECT_EQ(failureOf([&] { nothing->listElements(5); }), "Element not found: element not found");
    // After close() the same lookup reports the closed connection rather than a missing element,
    // so a caller can tell the two apart.
    nothing->close();
    EXPECT_EQ(failureOf([&] { nothing->resolveTarget(ElementQuery::parse("Save")); }), "Action failed: CDP connection closed");
}

TEST(CDPDriver, SendsViewportZoomAndNavigation) {
    auto page = std::make_shared<ScriptedPage>();
    auto driver = driverOn(page);
    driver->setViewport(1280, 720);
    driver->navigate("http://127.0.0.1:1/x");
    // Compared whole, id included: the first command is number 1, which also shows that creating
    // the driver sent nothing.
    EXPECT_EQ(page->requests[0], JSONValue::object({{"id", 1},
                                                    {"method", "Emulation.setDeviceMetricsOverride"},
                                                    {"params", JSONValue::object({{"width", 1280}, {"height", 720},
                                                                                  {"deviceScaleFactor", 0}, {"mobile", false}})}}));
    EXPECT_EQ(page->requests[1]["params"], JSONValue::object({{"url", "http://127.0.0.1:1/x"}}));

    // Where `scrolls` is false, `starts` is the whole script; otherwise it is only the beginning,
    // because a function follows the zoom.
    struct Row {
        std::string target;
        double scale;
        std::string starts;
        bool scrolls;
    };
    const double nan = std::nan("");
    // Scales of 1 or less and NaN give a zoom of 1. Above 1 the zoom is applied for each query
    // here, but the scroll is added only for the css: target; blank text and a role get the zoom
    // alone.
    for (const Row& row : {Row{"css:#a", 0.5, "document.body.style.zoom='1';", false},
                           Row{"css:#a", 1, "document.body.style.zoom='1';", false},
                           Row{"css:#a", nan, "document.body.style.zoom='1';", false},
                           Row{"", 2, "document.body.style.zoom='2.0';", false},
                           Row{"role:AXButton/OK", 2.5, "document.body.style.zoom='2.5';", false},
                           Row{"css:#a", 2, "document.body.style.zoom='2.0';\n(function(){", true}}) {
        SCOPED_TRACE(row.target + " " + std::to_string(row.scale));
        // An empty target in the table stands for a text query made only of blanks, built directly
        // instead of through parse().
        ElementQuery query = row.target.empty() ? ElementQuery{ElementTargetKind::text, " \t", {}} : ElementQuery::parse(row.target);
        std::string script = CDPDriver::zoomScript(query, row.scale);
        EXPECT_TRUE(script.starts_with(row.starts)) << script;
        EXPECT_EQ(script.find("scrollIntoView") != std::string::npos, row.scrolls);
        if (!row.scrolls) {
            EXPECT_EQ(script, row.starts);
        }
    }
}

TEST(CDPDriver, ScriptsCarryTextAsStringLiterals) {
    // These texts hold characters that could end or break a script literal if copied in raw:
    // quotes, a backslash, line breaks, U+2028 and U+2029.
    for (const std::string& text : {std::string("a'b\\c"), std::string("line\nbreak\r"), std::string("\"</script>"),
                                    std::string("sep\u2028arator\u2029")}) {
        SCOPED_TRACE(text);
        std::string literal = CDPDriver::scriptString(text);
        EXPECT_EQ(literal.find('\n'), std::string::npos);
        // JSON allows a raw U+2028 inside a string, so reading the literal back would not reveal
        // one; it is looked for separately.
        EXPECT_EQ(literal.find("\u2028"), std::string::npos);
        // Reads back (as JSON, which is what a script literal of this form is) to the text.
        EXPECT_EQ(JSONReader::parse(literal), JSONValue(text));
        EXPECT_NE(CDPDriver::fillScript("#t", text).find("el.value=" + literal + ";"), std::string::npos);
    }
    // The literal is double-quoted, so the apostrophe stays as it is.
    EXPECT_NE(CDPDriver::resolveScript("text=it's").find("var sel=\"text=it's\";"), std::string::npos);
    // The limit becomes a bound inside the script itself, so the page stops collecting at 3
    // elements.
    EXPECT_NE(CDPDriver::listScript(3).find("out.length<3;"), std::string::npos);
    EXPECT_NE(CDPDriver::listScript(3).find("CSS.escape(el.id)"), std::string::npos);
}

TEST(CDPDriver, ListsElementsThroughTheCalibration) {
    auto page = std::make_shared<ScriptedPage>();
    page->values = {
        {"outerWidth", JSONValue::object({{"ow", 1200}, {"oh", 800}, {"ih", 720}})},
        {"elements:out", JSONValue::object({{"elements", JSONValue::array({
                                                JSONValue::object({{"role", "button"}, {"text", "Go"}, {"selector", "css:#go"},
                                                                   {"x", 10}, {"y", 20}, {"w", 100}, {"h", 30}}),
                                                JSONValue::object({{"role", "a"}, {"x", 1}, {"y", 2}, {"w", 3}}),
                                                JSONValue::object({{"role", 5}, {"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}),
                                                JSONValue::object({{"role", "a"}, {"text", 5}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}),
                                            })}})},
    };
    auto driver = driverOn(page);
    // Here page and window are equally wide, so the scale is 1 and the inset is 800 - 720 = 80.
    // The content begins at y = 50 + 80 = 130 and is 720 high.
    driver->calibrate({100, 50, 1200, 800});
    driver->calibrate({100, 50, 0, 800}); // no calibration from this: the earlier one stays
    ASSERT_TRUE(driver->calibration());
    EXPECT_EQ(driver->contentRegion(), (Rect{100, 130, 1200, 720}));
    std::vector<DiscoveredElement> elements = driver->listElements(10);
    // Two of the four entries are left: the second lacks h and the third has a number for its
    // role, so both are dropped. The fourth stays, because an unusable text only becomes empty and
    // an absent selector becomes nullopt.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0], (DiscoveredElement{"button", "Go", "css:#go", {110, 150, 100, 30}}));
    // The page's origin maps to the top left corner of the content, (100, 130).
    EXPECT_EQ(elements[1], (DiscoveredElement{"a", "", std::nullopt, {100, 130, 1, 1}}));
}

} // namespace
} // namespace movlark
