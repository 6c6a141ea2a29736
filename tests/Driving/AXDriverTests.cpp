#include "Driving/ATSPINode.hpp"
#include "Driving/AXDriver.hpp"
#include "Driving/DemoDriverError.hpp"

#include "Foundation/CurrentTask.hpp"
#include "TestDoubles/AXNodeStub.hpp"
#include "TestDoubles/FakeInputClock.hpp"
#include "TestDoubles/FakePermissionProbe.hpp"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <functional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Stub = std::shared_ptr<AXNodeStub>;
using namespace std::chrono_literals;

// Width and height are positive, so nodes with this default frame are not dropped when elements
// are listed.
constexpr Rect kVisible{10, 20, 30, 40};

// Nodes share kVisible unless a frame is given, so a test that must tell two nodes apart needs its
// own frames or the identity of the stub.
Stub node(std::string role, std::string title, std::vector<Stub> kids = {}, Rect frame = kVisible,
          bool rejectsValueSet = false) {
    return std::make_shared<AXNodeStub>(std::move(role), std::move(title), frame, std::move(kids),
                                        rejectsValueSet);
}

Stub window(std::vector<Stub> kids) {
    return node("AXWindow", "Window", std::move(kids), {0, 0, 800, 600});
}

// The node a query reaches, or none when it is not found.
Stub found(const Stub& root, const std::string& target) {
    // Uses click rather than resolveTarget because a press leaves a mark on the node itself, while
    // a resolved target gives a frame that many stubs share.
    AXDriver driver(root);
    std::vector<Stub> all{root};
    // The list grows while it is read, so it is walked by index: push_back may move the elements
    // and would invalidate iterators. Each node's children are added behind it until the whole
    // tree is collected.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const Stub& kid : all[i]->kids())
            all.push_back(kid);
    // Clears marks from an earlier query, so the same tree can be searched more than once.
    for (const Stub& candidate : all)
        candidate->pressed = false;
    try {
        driver.click(ElementQuery::parse(target));
    } catch (const DemoDriverError& error) {
        // Any other kind of driver error fails the test, though the helper still returns none.
        EXPECT_EQ(error.kind(), DemoDriverError::Kind::notFound) << error.description();
        return nullptr;
    }
    for (const Stub& candidate : all)
        if (candidate->pressed) return candidate;
    // Reached when click reports success but no stub was pressed, which a row that expects a match
    // then shows as a failure.
    return nullptr;
}

// Returns the error by value so that kind and detail can be compared in one step. Exceptions of
// other types pass through to the test.
DemoDriverError errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DemoDriverError& error) {
        return error;
    }
    // Without a throw the test is marked as failed, and the placeholder below only gives the
    // caller something to compare.
    ADD_FAILURE() << "no error";
    return DemoDriverError::invalidTarget("no error");
}

// An untitled check box or radio button takes its title from the latest non-blank static text
// before it among its siblings. Text queries compare that effective title without case, while role
// names must match exactly.
TEST(AXDriver, MatchesByEffectiveTitleAndExactRole) {
    struct Row {
        const char* name;
        std::vector<Stub> children;
        std::string target;
        int expected; // index among the children; -1: not found
    };
    auto staticText = [](std::string title) { return node("AXStaticText", std::move(title)); };
    auto checkBox = [](std::string title = "") { return node("AXCheckBox", std::move(title)); };
    // In the first row both nodes answer to "wi-fi", the check box through its inherited label,
    // and the static text wins because the walk meets it first. The second row adds a role, which
    // rules out the text and leaves index 1. The bus name "entry" stands for two driver roles,
    // text field and text area.
    const std::vector<Row> rows = {
        {"text matches the label first", {staticText("Wi-Fi"), checkBox()}, "wi-fi", 0},
        {"check box inherits the label before it",
         {staticText("Wi-Fi"), checkBox()},
         "role:AXCheckBox/Wi-Fi",
         1},
        {"other siblings between keep the label",
         {staticText("A"), node("AXButton", "B"), checkBox()},
         "role:AXCheckBox/A",
         2},
        {"a later label names nothing before it", {checkBox(), staticText("A")}, "role:AXCheckBox/A", -1},
        {"an untitled check box still matches by role", {checkBox(), staticText("A")}, "role:AXCheckBox", 0},
        {"a blank radio button inherits",
         {staticText("A"), node("AXRadioButton", "   ")},
         "role:AXRadioButton/A",
         1},
        {"a button does not inherit", {staticText("A"), node("AXButton", "")}, "role:AXButton/A", -1},
        {"untitled nodes never match text", {node("AXButton", ""), checkBox()}, "text:x", -1},
        {"the newest label wins", {staticText("A"), staticText("B"), checkBox()}, "role:AXCheckBox/B", 2},
        {"an empty label keeps the current one",
         {staticText("A"), staticText(" "), checkBox()},
         "role:AXCheckBox/A",
         2},
        {"a check box's own title is not inherited", {checkBox("Own"), checkBox()}, "role:AXCheckBox/Own", 0},
        {"roles compare exactly", {node("AXButton", "OK")}, "role:axbutton/OK", -1},
        {"role titles compare without case", {node("AXButton", "OK")}, "role:AXButton/ok", 0},
        // The accessibility bus's own role names stand for the names the driver reports.
        {"a bus name of a field's role", {node("AXButton", "OK"), node("AXTextField", "")}, "role:entry", 1},
        {"a bus name of a text area's role", {node("AXTextArea", "")}, "role:entry", 0},
        {"a bus name with a title", {node("AXButton", "Back"), node("AXButton", "Go")}, "role:push button/go", 1},
        {"a bus name of another role", {node("AXButton", "OK")}, "role:entry", -1},
        {"bus names compare exactly", {node("AXButton", "OK")}, "role:Push Button", -1},
        {"titles are trimmed", {node("AXButton", "\n  Save\t")}, "role:AXButton/Save", 0},
        {"titles compare by Unicode case folding", {node("AXButton", "STRASSE")}, "text:straße", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stub root = window(row.children);
        Stub result = found(root, row.target);
        // Compares pointers, so an equal-looking node in another place does not pass.
        EXPECT_EQ(result, row.expected < 0 ? nullptr : row.children[row.expected]);
    }
}

TEST(AXDriver, LabelsStayWithinTheirSiblingList) {
    // The label of one parent's children does not reach the next parent's children, though the
    // walk reads both lists in one level.
    Stub second = node("AXCheckBox", "");
    Stub root = window({node("AXGroup", "", {node("AXStaticText", "A")}), node("AXGroup", "", {second})});
    // A label carried over from the first group would make this query find the check box. The
    // query by role alone then shows that the node is reachable and that only the title was
    // missing.
    EXPECT_EQ(found(root, "role:AXCheckBox/A"), nullptr);
    EXPECT_EQ(found(root, "role:AXCheckBox"), second);
}

TEST(AXDriver, WalkIsBreadthFirstAndStopsAfterFiveThousandNodes) {
    // A deeper match loses against a shallower one that comes later among its siblings.
    Stub deep = node("AXButton", "Go");
    Stub shallow = node("AXButton", "Go");
    // The deep button comes first in a depth-first walk, so finding the shallow one proves the
    // order.
    EXPECT_EQ(found(window({node("AXGroup", "", {deep}), shallow}), "Go"), shallow);

    // 6000 nodes in walk order: the root, then 5999 children. Node n of the walk is child n - 2.
    for (const auto& [position, reachable] : std::vector<std::pair<int, bool>>{{5000, true}, {5001, false}}) {
        SCOPED_TRACE(position);
        std::vector<Stub> kids;
        for (int i = 0; i < 5999; ++i)
            kids.push_back(node("AXStaticText", i == position - 2 ? "needle" : "hay"));
        Stub root = window(kids);
        // The root counts towards the limit. Position 5000 is kids[4998] and is still found;
        // position 5001 is kids[4999] and is not.
        EXPECT_EQ(found(root, "needle"), reachable ? kids[position - 2] : nullptr);
    }
}

TEST(AXDriver, ClickFillAndResolveActOnTheFoundNode) {
    const Rect frame{5, 6, 70, 20};
    Stub button = node("AXButton", "OK", {}, frame);
    Stub field = node("AXTextField", "Name", {}, frame);
    // The last argument makes this stub refuse a new value, which leads fill into its error path
    // below.
    Stub label = node("AXStaticText", "Note", {}, frame, true);
    AXDriver driver(window({button, field, label}));

    EXPECT_EQ(driver.resolveTarget(ElementQuery::parse("role:AXButton/OK")).frame, frame);
    // Resolving must have no side effect; the click that follows uses the same query and does
    // press.
    EXPECT_FALSE(button->pressed) << "resolving pressed the button";
    EXPECT_EQ(driver.click(ElementQuery::parse("role:AXButton/OK")).frame, frame);
    EXPECT_TRUE(button->pressed);

    EXPECT_EQ(driver.fill(ElementQuery::parse("Name"), "héllo wörld").frame, frame);
    EXPECT_EQ(field->setValueText, "héllo wörld");
    // Setting the value directly succeeded, so the focus was not moved.
    EXPECT_FALSE(field->focused);

    // Not settable: the error carries the node's frame (not the zero rectangle) and the node is
    // left focused for typing.
    DemoDriverError error = errorOf([&] { driver.fill(ElementQuery::parse("Note"), "x"); });
    EXPECT_EQ(error, DemoDriverError::valueSetUnsupported(frame));
    EXPECT_TRUE(label->focused);
    // The refused text must not be stored, so a caller that types it instead does not enter it
    // twice.
    EXPECT_EQ(label->setValueText, std::nullopt);
}

TEST(AXDriver, FailuresCarryTheirDetail) {
    AXDriver driver(window({node("AXButton", "OK")}));
    struct Row {
        const char* name;
        std::function<void()> operation;
        DemoDriverError expected;
    };
    // A css query is refused as unsupported by all three operations instead of being reported as
    // not found. A failed role query carries its title, not its role, so "role:AXCheckBox" gives
    // an empty detail.
    const std::vector<Row> rows = {
        {"css resolve", [&] { driver.resolveTarget(ElementQuery::parse("css:#x")); },
         DemoDriverError::unsupported("css: selectors require Chrome (Phase 2)")},
        {"css click", [&] { driver.click(ElementQuery::parse("css:#x")); },
         DemoDriverError::unsupported("css: selectors require Chrome (Phase 2)")},
        {"css fill", [&] { driver.fill(ElementQuery::parse("css:#x"), "t"); },
         DemoDriverError::unsupported("css: selectors require Chrome (Phase 2)")},
        {"text not found", [&] { driver.resolveTarget(ElementQuery::parse("Cancel")); },
         DemoDriverError::notFound("Cancel")},
        {"role without title", [&] { driver.click(ElementQuery::parse("role:AXCheckBox")); },
         DemoDriverError::notFound("")},
        {"navigate", [&] { driver.navigate("https://example.com"); },
         DemoDriverError::unsupported("navigate requires a Chrome (browser) session")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorOf(row.operation), row.expected);
    }
}

// A root whose children come and go with the clock, recording when each walk starts.
class TimedRoot : public AXNode {
public:
    // The clock is shared with the driver, so children appear as the driver's own pauses move time
    // on.
    TimedRoot(std::shared_ptr<FakeInputClock> clock, InputClock::TimePoint appearsAt)
        : clock_(std::move(clock)), appearsAt_(appearsAt) {}

    std::string role() override { return "AXWindow"; }
    // Reading the title is what marks a search, so the recorded times rely on the driver reading
    // the root's title once per walk.
    std::string title() override {
        searches.push_back(clock_->now() - FakeInputClock::origin());
        return "Window";
    }
    Rect frame() override { return {0, 0, 100, 100}; }
    // Makes a new button on each call, so a test recognises it by its frame {1, 2, 3, 4} and not
    // by identity.
    std::vector<std::shared_ptr<AXNode>> children() override {
        if (clock_->now() < appearsAt_) return {};
        return {node("AXButton", "Later", {}, {1, 2, 3, 4})};
    }
    void performPress() override {}
    void setValue(const std::string&) override {}
    void focus() override {}

    // Times since the clock's origin, one entry for each read of the title.
    std::vector<std::chrono::nanoseconds> searches;

private:
    std::shared_ptr<FakeInputClock> clock_;
    InputClock::TimePoint appearsAt_;
};

// The deadline is checked before a search and the pause follows a failed one. With a timeout of
// 0.35 seconds the searches fall at 0, 100, 200 and 300 ms; the last pause ends at 400 ms, past
// the deadline, so the wait ends there and not at 350 ms.
TEST(AXDriver, WaitForPollsEveryTenthOfASecondUntilItsDeadline) {
    // Far beyond the longest timeout in the table, so the button does not show up in time.
    const auto never = FakeInputClock::origin() + 24h;
    struct Row {
        const char* name;
        std::string target;
        double timeout;
        InputClock::TimePoint appearsAt;
        std::vector<std::chrono::milliseconds> searches;
        std::optional<DemoDriverError> error;
        std::chrono::milliseconds endsAt;
    };
    // With a zero or negative timeout even an element that is there from the start is not found. A
    // css query is not refused here as it is by resolveTarget, but polls until time runs out. In
    // the last row the button appears at 250 ms, is found by the search at 300 ms, and no pause
    // follows.
    const std::vector<Row> rows = {
        {"zero timeout does not search",
         "Later",
         0,
         FakeInputClock::origin(),
         {},
         DemoDriverError::notFound("Later"),
         0ms},
        {"negative timeout does not search",
         "Later",
         -1,
         FakeInputClock::origin(),
         {},
         DemoDriverError::notFound("Later"),
         0ms},
        {"no match",
         "Later",
         0.35,
         never,
         {0ms, 100ms, 200ms, 300ms},
         DemoDriverError::notFound("Later"),
         400ms},
        {"css runs into the timeout",
         "css:#later",
         0.25,
         FakeInputClock::origin(),
         {0ms, 100ms, 200ms},
         DemoDriverError::notFound("#later"),
         300ms},
        {"appears later",
         "role:AXButton/Later",
         5,
         FakeInputClock::origin() + 250ms,
         {0ms, 100ms, 200ms, 300ms},
         std::nullopt,
         300ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto clock = std::make_shared<FakeInputClock>();
        auto root = std::make_shared<TimedRoot>(clock, row.appearsAt);
        AXDriver driver(root, clock);
        if (row.error) {
            EXPECT_EQ(errorOf([&] { driver.waitFor(ElementQuery::parse(row.target), row.timeout); }),
                      *row.error);
        } else {
            EXPECT_EQ(driver.waitFor(ElementQuery::parse(row.target), row.timeout).frame, (Rect{1, 2, 3, 4}));
        }
        // The row gives milliseconds and the root records nanoseconds, so the expected times are
        // converted before the comparison.
        EXPECT_EQ(root->searches,
                  std::vector<std::chrono::nanoseconds>(row.searches.begin(), row.searches.end()));
        // Shows that time passed in pauses alone, and that a wait which does not search does not
        // pause either.
        EXPECT_EQ(clock->now() - FakeInputClock::origin(), std::chrono::nanoseconds(row.endsAt));
    }
}

TEST(AXDriver, WaitForGivesUpWhenTheTaskIsCancelled) {
    auto clock = std::make_shared<FakeInputClock>();
    auto root = std::make_shared<TimedRoot>(clock, FakeInputClock::origin() + 24h);
    AXDriver driver(root, clock);
    std::stop_source stop;
    stop.request_stop();
    // Makes the stopped token the current task's for the rest of the test, which is where waitFor
    // finds it, since it takes no token itself.
    CurrentTask::Scope scope(stop.get_token());
    EXPECT_THROW(driver.waitFor(ElementQuery::parse("Later"), 10), CancellationError);
    // The stop was requested beforehand, yet one search still runs: cancellation takes effect
    // after the first failed look, not before it.
    EXPECT_EQ(root->searches.size(), 1u);
}

TEST(AXDriver, ListsLabelledVisibleElementsInWalkOrder) {
    // Longer than the 80 characters that a listed text may have, so the cut becomes visible.
    const std::string hundred(100, 'x');
    Stub root = window({
        node("AXStaticText", ""),                    // no title: skipped
        node("AXButton", "Flat", {}, {0, 0, 0, 10}), // zero width: skipped
        node("AXButton", "Low", {}, {0, 0, 10, -1}), // negative height: skipped
        node("AXStaticText", "Enable sync"),
        node("AXCheckBox", ""), // listed under its inherited label
        node("AXButton", hundred),
    });
    AXDriver driver(root);
    const std::vector<DiscoveredElement> all = driver.listElements(10);
    // The tree has seven nodes, the window included. Three are skipped for a missing title or an
    // empty frame, which leaves four, fewer than the limit of 10.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (DiscoveredElement{"AXWindow", "Window", "role:AXWindow/Window", {0, 0, 800, 600}}));
    EXPECT_EQ(all[1],
              (DiscoveredElement{"AXStaticText", "Enable sync", "role:AXStaticText/Enable sync", kVisible}));
    EXPECT_EQ(all[2],
              (DiscoveredElement{"AXCheckBox", "Enable sync", "role:AXCheckBox/Enable sync", kVisible}));
    // Only the displayed text is cut. The selector keeps all 100 characters, because titles are
    // compared whole and a shortened one would not find the button again.
    EXPECT_EQ(all[3].text, std::string(80, 'x'));
    EXPECT_EQ(all[3].selector, "role:AXButton/" + hundred);

    // A limit of 2 gives the first two elements of the full list; zero and negative limits give an
    // empty list, not an error.
    for (const auto& [limit, count] : std::vector<std::pair<int, std::size_t>>{{2, 2}, {0, 0}, {-3, 0}}) {
        SCOPED_TRACE(limit);
        const std::vector<DiscoveredElement> some = driver.listElements(limit);
        ASSERT_EQ(some.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(some[i], all[i]);
    }
    // Every listed selector reaches its element again.
    for (const DiscoveredElement& element : all) {
        SCOPED_TRACE(*element.selector);
        EXPECT_EQ(driver.resolveTarget(ElementQuery::parse(*element.selector)).frame, element.rect);
    }
}

// Both web areas lie at the same depth, so the one under the first group is met first and its
// frame is returned. Without a web area the window's frame takes its place.
TEST(AXDriver, ContentRegionIsTheFirstWebAreaElseTheRoot) {
    const Rect page{0, 50, 800, 550};
    EXPECT_EQ(AXDriver(window({node("AXGroup", "")})).contentRegion(), (Rect{0, 0, 800, 600}));
    EXPECT_EQ(AXDriver(window({node("AXGroup", "", {node("AXWebArea", "", {}, page)}),
                               node("AXGroup", "", {node("AXWebArea", "", {}, {1, 1, 1, 1})})}))
                  .contentRegion(),
              page);
}

// Records the size of every batch a walk asks for.
class CountingNode : public AXNodeStub {
public:
    // All nodes of a tree share one list of batches, so a batch is recorded whichever node the
    // driver asks to read the level.
    CountingNode(std::shared_ptr<std::vector<std::size_t>> batches, std::vector<Stub> kids)
        : AXNodeStub("AXGroup", "", kVisible, std::move(kids)), batches_(std::move(batches)) {}
    // Notes the size and leaves the reading to the stub, so the walk behaves as it does in the
    // other tests.
    std::vector<AXNodeReading> readLevel(std::span<const std::shared_ptr<AXNode>> level) override {
        batches_->push_back(level.size());
        return AXNodeStub::readLevel(level);
    }

private:
    std::shared_ptr<std::vector<std::size_t>> batches_;
};

TEST(AXDriver, WalkReadsWholeLevelsAtOnce) {
    auto batches = std::make_shared<std::vector<std::size_t>>();
    auto group = [&](std::vector<Stub> kids = {}) {
        return std::make_shared<CountingNode>(batches, std::move(kids));
    };
    AXDriver driver(group({group({group(), group()}), group({group()})}));
    // The query matches no node, so the walk cannot stop early and has to read the whole tree.
    EXPECT_THROW(driver.resolveTarget(ElementQuery::parse("nothing")), DemoDriverError);
    // The levels hold the root, its two groups and their three children. Reading node by node
    // would give six batches of one instead.
    EXPECT_EQ(*batches, (std::vector<std::size_t>{1, 2, 3}));
}

TEST(AXDriver, RefusesWithoutAccessibilityPermission) {
    // The override applies to the whole process, so the previous probe is kept and put back at the
    // end; otherwise later tests would run with the fake.
    auto previous =
        PermissionProbe::setOverrideForTesting(std::make_shared<FakePermissionProbe>(true, false));
    // The cast selects the constructor that takes a process ID. The refusal has to come from the
    // constructor, as no operation is called on the driver.
    EXPECT_EQ(errorOf([] { AXDriver driver(static_cast<int32_t>(::getpid())); }),
              DemoDriverError::permissionDenied("Accessibility permission is required to drive apps"));
    PermissionProbe::setOverrideForTesting(previous);
}

TEST(ATSPINode, NamesRolesLikeTheDriver) {
    struct Row {
        uint32_t role;
        bool multiLine;
        std::string name;
    };
    // Several bus roles share one driver name, so a bus role cannot be recovered from it. The
    // multi-line flag turns ATSPI_ROLE_TEXT from a text field into a text area but leaves a label
    // as it is. A number past the last defined role gives "AXUnknown".
    const std::vector<Row> rows = {
        {ATSPI_ROLE_PUSH_BUTTON, false, "AXButton"},
        {ATSPI_ROLE_TOGGLE_BUTTON, false, "AXButton"},
        {ATSPI_ROLE_LABEL, false, "AXStaticText"},
        {ATSPI_ROLE_STATIC, false, "AXStaticText"},
        {ATSPI_ROLE_CAPTION, false, "AXStaticText"},
        {ATSPI_ROLE_CHECK_BOX, false, "AXCheckBox"},
        {ATSPI_ROLE_RADIO_BUTTON, false, "AXRadioButton"},
        {ATSPI_ROLE_ENTRY, false, "AXTextField"},
        {ATSPI_ROLE_TEXT, false, "AXTextField"},
        {ATSPI_ROLE_TEXT, true, "AXTextArea"},
        {ATSPI_ROLE_PASSWORD_TEXT, false, "AXTextField"},
        {ATSPI_ROLE_SPIN_BUTTON, false, "AXTextField"},
        {ATSPI_ROLE_DOCUMENT_WEB, false, "AXWebArea"},
        {ATSPI_ROLE_FRAME, false, "AXWindow"},
        {ATSPI_ROLE_WINDOW, false, "AXWindow"},
        {ATSPI_ROLE_DIALOG, false, "AXWindow"},
        {ATSPI_ROLE_ALERT, false, "AXWindow"},
        {ATSPI_ROLE_FILLER, false, "AXGroup"},
        {ATSPI_ROLE_PANEL, false, "AXGroup"},
        {ATSPI_ROLE_SECTION, false, "AXGroup"},
        {ATSPI_ROLE_FORM, false, "AXGroup"},
        {ATSPI_ROLE_LINK, false, "AXLink"},
        {ATSPI_ROLE_IMAGE, false, "AXImage"},
        {ATSPI_ROLE_MENU_ITEM, false, "AXMenuItem"},
        {ATSPI_ROLE_LIST_ITEM, false, "AXRow"},
        {ATSPI_ROLE_TABLE_ROW, false, "AXRow"},
        {ATSPI_ROLE_COMBO_BOX, false, "AXComboBox"},
        {ATSPI_ROLE_TOOL_TIP, false, "AXToolTip"},
        {ATSPI_ROLE_PAGE_TAB_LIST, false, "AXPageTabList"},
        {ATSPI_ROLE_LABEL, true, "AXStaticText"},
        {ATSPI_ROLE_LAST_DEFINED + 7u, false, "AXUnknown"},
    };
    for (const Row& row : rows) {
        // Some names occur in several rows, so the role number is added to show which row failed.
        SCOPED_TRACE(row.name + " " + std::to_string(row.role));
        EXPECT_EQ(ATSPINode::roleName(row.role, row.multiLine), row.name);
    }
}

TEST(ATSPINode, WithoutABusReadsNothingAndRefusesActions) {
    // Built without a connection. Reads then give empty values, so a walk can pass over such a
    // node without handling an exception, while actions throw, so a caller does not take them for
    // done.
    ATSPINode lost(nullptr, {});
    EXPECT_EQ(lost.role(), "");
    EXPECT_EQ(lost.title(), "");
    EXPECT_EQ(lost.frame(), Rect{});
    EXPECT_TRUE(lost.children().empty());
    EXPECT_EQ(errorOf([&] { lost.performPress(); }),
              DemoDriverError::actionFailed("AXPress failed (-25206)"));
    // Carries an empty rectangle, since the frame cannot be read without a bus either.
    EXPECT_EQ(errorOf([&] { lost.setValue("x"); }), DemoDriverError::valueSetUnsupported({}));
    EXPECT_EQ(errorOf([&] { lost.focus(); }), DemoDriverError::actionFailed("AXFocus failed (-25200)"));
}

} // namespace
} // namespace movlark
