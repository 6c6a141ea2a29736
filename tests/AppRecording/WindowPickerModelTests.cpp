/*
 * Checks how the window picker model filters a list of windows, finds the one under a point and
 * tracks the hovered one. Frames go in as root coordinates with y down, while points and
 * rectangles on the view side have y up, so lookups also exercise the ScreenCoordinates given to
 * the model. Hover state stays in the model between mouseMoved calls, which makes their order
 * matter. Label text and label placement are checked without a model.
 */
#include "Recording/OverlayGeometry.hpp"
#include "Recording/WindowPickerModel.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

CaptureWindow window(uint32_t id, Rect frame, std::optional<std::string> app = "Editor",
                     std::string title = "") {
    CaptureWindow w;
    w.windowID = id;
    w.captureTarget = id;
    w.frame = frame;
    w.applicationName = std::move(app);
    w.title = std::move(title);
    return w;
}

// A 1440 by 900 display at the root origin: x is the same in both systems, and a root y becomes
// 900 - y in the view.
WindowPickerModel pickerOnMain() {
    return WindowPickerModel(
        ScreenCoordinates(ScreenCoordinates::screenForDisplay(1, {0, 0, 1440, 900}, 900, "m")));
}

TEST(WindowPickerModel, OffersForeignWindowsWithAnAreaInListOrder) {
    WindowPickerModel model = pickerOnMain();
    std::vector<CaptureWindow> listed = {window(1, {0, 0, 100, 100}), window(2, {0, 0, 0, 100}),
                                         window(3, {10, 10, 100, 0}), window(4, {50, 50, 100, 100}),
                                         window(5, {60, 60, 10, 10})};
    // A window for which the predicate returns true is left out, so 4 goes despite its area, while
    // 2 and 3 go for having no width or no height. The tests below pass an empty predicate, which
    // excludes nothing.
    model.setWindows(listed, [](const CaptureWindow& w) { return w.windowID == 4; });
    std::vector<uint32_t> ids;
    for (const CaptureWindow& w : model.windows())
        ids.push_back(w.windowID);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 5}));

    CaptureWindow ours = window(9, {0, 0, 10, 10});
    ours.processID = static_cast<int32_t>(getpid());
    EXPECT_TRUE(WindowPickerModel::isOwnWindow(ours));
    // Ownership follows the process id alone here: the same window stops being ours once the id
    // differs by one.
    ours.processID = static_cast<int32_t>(getpid()) + 1;
    EXPECT_FALSE(WindowPickerModel::isOwnWindow(ours));
}

TEST(WindowPickerModel, FirstListedWinsAndEdgesAreInside) {
    WindowPickerModel model = pickerOnMain();
    // Root frames (top-left origin); view points have y up on a 900-high screen.
    model.setWindows({window(10, {100, 50, 800, 600}), window(20, {500, 300, 600, 500})}, {});
    // The view rectangle starts at the window's bottom edge: 900 - (50 + 600) = 250.
    EXPECT_EQ(model.viewRect(model.windows()[0]), (Rect{100, 250, 800, 600}));
    struct Row {
        const char* name;
        Point view;
        std::optional<uint32_t> id;
    };
    // In root terms window 10 spans x 100 to 900 and y 50 to 650, and window 20 spans x 500 to
    // 1100 and y 300 to 800. View point (900, 500) is root (900, 400), which lies within 20 as
    // well, so getting 10 proves that its right edge counts as inside. At (900.5, 700) the root y
    // is 200, above the top of 20, so nothing is found.
    const std::vector<Row> rows = {
        {"overlap: the front one", {600, 500}, 10},
        {"only the back one", {1000, 200}, 20},
        {"right edge of the front one", {900, 500}, 10},
        {"bottom edge of the front one (root y 650)", {150, 250}, 10},
        {"one past the right edge", {900.5, 700}, std::nullopt},
        {"desktop", {50, 50}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto found = model.windowAtPoint(row.view);
        EXPECT_EQ(found ? std::optional<uint32_t>(found->windowID) : std::nullopt, row.id);
        // No mouseMoved comes first, so a click has to look up its own point and not rely on the
        // hovered window.
        auto clicked = model.click(row.view);
        EXPECT_EQ(clicked ? std::optional<uint32_t>(clicked->windowID) : std::nullopt, row.id);
    }
}

TEST(WindowPickerModel, HoverChangesOnlyBetweenWindows) {
    WindowPickerModel model = pickerOnMain();
    EXPECT_FALSE(model.mouseMoved({600, 500})) << "nothing listed yet";
    model.setWindows({window(10, {100, 50, 800, 600})}, {});
    EXPECT_TRUE(model.mouseMoved({600, 500}));
    EXPECT_FALSE(model.mouseMoved({610, 510})) << "within the same window";
    // Leaving the window for the bare desktop counts as a change and clears the hover. The next
    // move goes from no window to no window and reports none.
    EXPECT_TRUE(model.mouseMoved({20, 20}));
    EXPECT_FALSE(model.hoveredWindow());
    EXPECT_FALSE(model.mouseMoved({30, 20}));
}

TEST(WindowPickerModel, ConvertsOnADisplayAwayFromTheRootOrigin) {
    // The main display sits right of another one: root x 1920.
    WindowPickerModel model(
        ScreenCoordinates(ScreenCoordinates::screenForDisplay(2, {1920, 0, 1440, 900}, 900, "right")));
    model.setWindows({window(7, {2020, 50, 800, 600})}, {});
    // View x keeps the display's root offset of 1920; only y is flipped.
    EXPECT_EQ(model.viewRect(model.windows()[0]), (Rect{2020, 250, 800, 600}));
    EXPECT_TRUE(model.windowAtPoint({2100, 500}));
    // The window starts 100 points into this display, so x 100 would hit its edge if points were
    // taken as display-local.
    EXPECT_FALSE(model.windowAtPoint({100, 500}));
}

TEST(WindowPickerModel, LabelsAndTheirPlace) {
    struct Row {
        std::optional<std::string> app;
        std::string title;
        std::string label;
    };
    // An empty application name is treated like a missing one. The dash appears when both parts
    // have text, and "Window" stands in when neither has.
    for (const Row& row : std::vector<Row>{{"Editor", "notes.txt", "Editor \u2014 notes.txt"},
                                           {"Editor", "", "Editor"},
                                           {"", "notes.txt", "notes.txt"},
                                           {std::nullopt, "", "Window"},
                                           {"", "", "Window"}}) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(WindowPickerModel::labelText(window(1, {0, 0, 1, 1}, row.app, row.title)), row.label);
    }
    // The text gets 6 points of padding on each side and 3 above and below, so 88 by 16 becomes
    // 100 by 22. The box is centred on the window, 100 + 400 - 50 = 450, and sits 6 above its top
    // edge at 850.
    Rect background = OverlayGeometry::pickerLabelBackground({100, 250, 800, 600}, {88, 16});
    EXPECT_EQ(background, (Rect{450, 856, 100, 22}));
    EXPECT_EQ(OverlayGeometry::pickerLabelTextOrigin(background), (Point{456, 859}));
    // Centred across the screen, (1440 - 300) / 2 = 570, and 40 above its bottom edge.
    EXPECT_EQ(OverlayGeometry::pickerHelpTextOrigin({0, 0, 1440, 900}, {300, 20}), (Point{570, 40}));
}

} // namespace
} // namespace movlark::test
