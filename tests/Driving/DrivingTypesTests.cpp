/*
 * Checks the plain values that drivers and their callers exchange: target strings parsed into
 * element queries, driver errors, the answers a driver gives when it implements only element
 * operations, the events of a synthetic click, and the JSON form of a discovered element. Most
 * tests walk a table of inputs and expected results, tracing each row so that a failure names it.
 * The tests share no state and may run in any order. None of them needs a display or a browser,
 * and the one driver used is an in-memory fake.
 */
#include "Driving/DemoDriver.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/SyntheticCursorTrack.hpp"

#include "support/FakeDemoDriver.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A prefix counts only in lower case and at the very first character; otherwise the whole string
// is plain text, as with "Role:AXButton". Plain text loses the blanks around it, including the
// no-break space U+00A0 and the wide space U+3000, but not a line break, so "\ntext:Save" comes
// back unchanged. What follows a prefix is kept as written: "text: Save" gives " Save" with its
// blank.
TEST(ElementQuery, ParsesTheTargetGrammar) {
    using K = ElementTargetKind;
    struct Row {
        std::string target;
        K kind;
        std::string value;
        // Set only for role targets; text and css rows expect it to be absent, not an empty
        // string.
        std::optional<std::string> axRole;
    };
    // A role target is split at its first slash: "role:AXRow/a/b" gives the role AXRow and the
    // value "a/b". With no slash, or nothing after it, the value is an empty string.
    const std::vector<Row> rows = {
        {"Save", K::text, "Save", {}},
        {"  Save  ", K::text, "Save", {}},
        {"\tSave\u00A0\u3000", K::text, "Save", {}},
        {"text: Save", K::text, " Save", {}},
        {"css:#submit", K::css, "#submit", {}},
        {"role:AXButton", K::role, "", "AXButton"},
        {"role:AXButton/", K::role, "", "AXButton"},
        {"role:AXButton/OK", K::role, "OK", "AXButton"},
        {"role:AXRow/a/b", K::role, "a/b", "AXRow"},
        {"Role:AXButton", K::text, "Role:AXButton", {}},
        {"TEXT:Save", K::text, "TEXT:Save", {}},
        {"\ntext:Save", K::text, "\ntext:Save", {}},
        {"css:a[title='x y']", K::css, "a[title='x y']", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        ElementQuery query = ElementQuery::parse(row.target);
        EXPECT_EQ(query, (ElementQuery{row.kind, row.value, row.axRole}));
    }
}

// A value of blanks alone counts as empty, so "text:   " is refused although "text: Save" keeps
// its leading blank. For a role it is the name before the slash that must not be empty: "role:/OK"
// fails even though it has a value.
TEST(ElementQuery, RefusesEmptyTargetsWithTheirDetail) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "empty target"},
        {"   ", "empty target"},
        {"text:", "text: requires a value"},
        {"text:   ", "text: requires a value"},
        {"css:", "css: requires a value"},
        {"role:", "role: requires a non-empty AX role name"},
        {"role:/OK", "role: requires a non-empty AX role name"},
    };
    for (const auto& [target, detail] : rows) {
        SCOPED_TRACE(target);
        try {
            ElementQuery::parse(target);
            ADD_FAILURE() << "parsed";
        } catch (const DemoDriverError& error) {
            // The error holds the bare detail, and the "Invalid target: " prefix is added only by
            // description().
            EXPECT_EQ(error, DemoDriverError::invalidTarget(detail));
            EXPECT_EQ(error.description(), "Invalid target: " + detail);
        }
    }
}

// Raw values carry no colon and are case-sensitive, so "text:" and "CSS" name no kind and give an
// empty optional.
TEST(ElementQuery, KindRawValuesRoundTripExactly) {
    for (ElementTargetKind kind : {ElementTargetKind::text, ElementTargetKind::role, ElementTargetKind::css})
        EXPECT_EQ(elementTargetKind(rawValue(kind)), kind);
    EXPECT_FALSE(elementTargetKind("text:"));
    EXPECT_FALSE(elementTargetKind("CSS"));
    // The centre is the origin plus half the size: 10 + 100/2 = 60 and 20 + 40/2 = 40.
    EXPECT_EQ((ElementRect{{10, 20, 100, 40}}.center()), (Point{60, 40}));
}

TEST(DemoDriverError, DescriptionsAndEquality) {
    const std::vector<std::pair<DemoDriverError, std::string>> rows = {
        {DemoDriverError::invalidTarget("x"), "Invalid target: x"},
        {DemoDriverError::notFound("x"), "Element not found: x"},
        {DemoDriverError::unsupported("x"), "Unsupported: x"},
        {DemoDriverError::actionFailed("x"), "Action failed: x"},
        {DemoDriverError::permissionDenied("x"), "Permission denied: x"},
        {DemoDriverError::valueSetUnsupported({1, 2, 3, 4}), "Element does not support direct value-setting"},
    };
    for (const auto& [error, text] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error.description(), text);
        // Code that catches the error as a standard exception must see the same text through
        // what() as through description().
        EXPECT_STREQ(error.what(), text.c_str());
    }
    // The four numbers never show in the description, yet they take part in equality: changing the
    // last from 4 to 5 makes two errors differ.
    EXPECT_EQ(DemoDriverError::valueSetUnsupported({1, 2, 3, 4}), DemoDriverError::valueSetUnsupported({1, 2, 3, 4}));
    EXPECT_NE(DemoDriverError::valueSetUnsupported({1, 2, 3, 4}), DemoDriverError::valueSetUnsupported({1, 2, 3, 5}));
    EXPECT_NE(DemoDriverError::notFound("x"), DemoDriverError::actionFailed("x"));
    EXPECT_NE(DemoDriverError::notFound("x"), DemoDriverError::notFound("y"));
}

TEST(DemoDriver, BrowserOnlyOperationsDefaultToRefusalsOrNothing) {
    // The fake supplies only the element operations, like a desktop-application driver.
    test::FakeDemoDriver driver;
    // Turns each outcome into a string, so that a failed expectation shows whether the call
    // returned normally, threw another kind of driver error or gave a different text.
    auto refusal = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const DemoDriverError& error) {
            return error.kind() == DemoDriverError::Kind::unsupported ? error.description() : "wrong kind";
        }
        return "no error";
    };
    DemoDriver& base = driver;
    EXPECT_EQ(refusal([&] { base.navigate("https://example.invalid/"); }),
              "Unsupported: navigate requires a Chrome (browser) session");
    EXPECT_EQ(refusal([&] { base.setViewport(1280, 720); }),
              "Unsupported: viewport sizing requires a Chrome (browser) session");
    EXPECT_EQ(refusal([&] { base.setRealZoom(ElementQuery{}, 2); }),
              "Unsupported: page zoom requires a Chrome (browser) session");
    // Listing elements is not refused like the calls above: a negative, zero or positive limit
    // gives an empty list.
    for (int limit : {-1, 0, 5}) EXPECT_TRUE(base.listElements(limit).empty());
    EXPECT_NO_THROW(base.calibrate({0, 0, 0, 0}));
    EXPECT_TRUE(driver.calls().empty()); // none of those reached the element operations
}

// The earlier move takes index 0, so the click's own events are 1 to 3. They are spread out from
// the click time of 2.0: the move at 2.0, the press 1 ms later at 2.001 and the release 50 ms
// after the move at 2.05.
TEST(SyntheticCursorTrack, ClickAppendsMovePressAndRelease) {
    SyntheticCursorTrack track;
    track.move(1, 1, 1.5);
    track.click(10, 20, 2.0, MouseButton::right);
    // Stops the test here on a wrong count, because the indexing below would otherwise run past
    // the end.
    ASSERT_EQ(track.events.size(), 4u);
    EXPECT_DOUBLE_EQ(track.events[1].timestamp, 2.0);
    EXPECT_DOUBLE_EQ(track.events[2].timestamp, 2.001);
    EXPECT_DOUBLE_EQ(track.events[3].timestamp, 2.05);
    const auto* move = std::get_if<InputEvent::MouseMove>(&track.events[1].kind);
    const auto* down = std::get_if<InputEvent::MouseDown>(&track.events[2].kind);
    const auto* up = std::get_if<InputEvent::MouseUp>(&track.events[3].kind);
    // std::get_if gives null when the event holds another alternative, so this must pass before
    // the pointers are read.
    ASSERT_TRUE(move && down && up);
    EXPECT_EQ(move->x, 10);
    EXPECT_EQ(move->y, 20);
    EXPECT_EQ(down->x, 10);
    EXPECT_EQ(up->y, 20);
    EXPECT_EQ(down->button, MouseButton::right);
    EXPECT_EQ(up->button, MouseButton::right);
}

TEST(DiscoveredElement, JSONRoundTrip) {
    for (const DiscoveredElement& element :
         {DiscoveredElement{"button", "Save", "css:#save", {1.5, 2, 30, 40}},
          DiscoveredElement{"AXButton", "", std::nullopt, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(element.role);
        JSONValue json = element.toJSON();
        // The key is left out when there is no selector, so its presence alone tells the two cases
        // apart.
        EXPECT_EQ(json.find("selector") != nullptr, element.selector.has_value());
        EXPECT_EQ(DiscoveredElement::fromJSON(json), element);
    }
    // Role and text are not enough: without its rectangle the element is rejected with an empty
    // result. The missing selector is not the cause, as the second element above round-trips
    // without one.
    EXPECT_FALSE(DiscoveredElement::fromJSON(JSONValue::object({{"role", "a"}, {"text", "b"}})));
}

} // namespace
} // namespace movlark
