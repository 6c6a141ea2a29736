/*
 * Checks the annotation row that opens under the recording bar: where its tools and swatches sit,
 * how opening and closing resizes the panel, and which user actions reach the owner's callbacks.
 * The geometry checks call static functions, while the rest drive a ControlPanelModel built by the
 * fixture and compare its frame, its toolbar marks and the ordered event log. Preferences live in
 * one shared store, so the fixture clears it before each test. Time comes from a manual executor,
 * so nothing here waits.
 */
#include "Platform/PreferencesStore.hpp"
#include "Recording/ControlPanelModel.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(AnnotationToolbarGeometry, ButtonsDividerAndSwatchesInTheirRow) {
    // Indexed by the enumerator's value, so the entries must stay in enumerator order. Buttons are
    // 30 wide with a gap of 4, which gives the step of 34.
    const double toolXs[] = {10, 44, 78, 112};
    for (AnnotationTool tool : allAnnotationTools) {
        SCOPED_TRACE(std::string(rawValue(tool)));
        const Rect frame = AnnotationToolbarModel::toolButtonFrame(tool);
        EXPECT_DOUBLE_EQ(frame.x, toolXs[static_cast<int>(tool)]);
        EXPECT_EQ(frame, (Rect{frame.x, 5, 30, 28}));
    }
    // The last tool ends at 112 + 30 = 142, 8 before the divider. Tools (5 + 14), divider (7 + 12)
    // and swatches (9 + 10) all centre on 19, half the row's height of 38.
    EXPECT_EQ(AnnotationToolbarModel::dividerFrame(), (Rect{150, 7, 1, 24}));
    // Also indexed by enumerator value. The step of 24 is a 20-wide swatch plus a gap of 4.
    const double swatchXs[] = {158, 182, 206, 230, 254, 278};
    for (AnnotationColor color : allAnnotationColors) {
        SCOPED_TRACE(std::string(rawValue(color)));
        EXPECT_EQ(AnnotationToolbarModel::swatchFrame(color),
                  (Rect{swatchXs[static_cast<int>(color)], 9, 20, 20}));
    }
    EXPECT_EQ(AnnotationToolbarModel::rowFrame(442), (Rect{0, 44, 442, 38}));
    // Inset 8 at both ends: 486 - 16 = 470.
    EXPECT_EQ(AnnotationToolbarModel::separatorFrame(486), (Rect{8, 0, 470, 1}));
    EXPECT_EQ(AnnotationToolbarModel::toolLabel(AnnotationTool::arrow), "Arrow (1)");
    EXPECT_EQ(AnnotationToolbarModel::toolLabel(AnnotationTool::text), "Text (4)");
    EXPECT_EQ(AnnotationToolbarModel::localizedColorName(AnnotationColor::yellow), "Yellow");
}

class AnnotationToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferencesStore::standard().clear();
        // With motion reduced, resizes carry no duration. The resize test overrides this for each
        // of its rows.
        PreferencesStore::standard().setString("reduceMotionPreference", "reduced");
        ControlPanel::Settings settings;
        settings.mode = ControlPanel::Mode::recording;
        // The region is exactly as wide as the bar, so centring leaves x at 500. In bottom-left
        // coordinates y is 900 - 600 - 12 - 44 = 244.
        settings.selectionRegion = {500, 300, 442, 300};
        settings.screen.frame = {0, 0, 1440, 900};
        panel = std::make_unique<ControlPanelModel>(
            ControlPanelModel::Dependencies{executor, [this] { return executor.now(); }}, settings,
            Rect{0, 0, 1440, 900});
        ControlPanel::Callbacks callbacks;
        callbacks.onAnnotationModeToggled = [this](bool on) { events.push_back(on ? "on" : "off"); };
        callbacks.onAnnotationToolSelected = [this](AnnotationTool t) {
            events.push_back(std::string(rawValue(t)));
        };
        callbacks.onAnnotationColorSelected = [this](AnnotationColor c) {
            events.push_back(std::string(rawValue(c)));
        };
        panel->setCallbacks(callbacks);
    }

    // Declared before the panel so that it is destroyed after it; the panel's clock reads this
    // executor.
    ManualExecutor executor;
    std::unique_ptr<ControlPanelModel> panel;
    std::vector<std::string> events;
};

TEST_F(AnnotationToolbarTest, OpeningKeepsTheTopEdgeAndClosingRestoresTheBar) {
    const Rect bar = panel->frame();
    ASSERT_EQ(bar, (Rect{500, 244, 442, 44}));
    panel->toggleAnnotationToolbar();
    // The origin is at the bottom, so growing by 42 must also lower y by 42: 244 + 44 and 202 + 86
    // both give a top edge of 288.
    EXPECT_EQ(panel->frame(), (Rect{500, 202, 442, 86}));
    EXPECT_TRUE(panel->toolbar().isVisible());
    // Nothing has been chosen yet, so opening marks the defaults.
    EXPECT_EQ(panel->toolbar().markedTool(), AnnotationTool::arrow);
    EXPECT_EQ(panel->toolbar().markedColor(), AnnotationColor::red);
    panel->toggleAnnotationToolbar();
    EXPECT_EQ(panel->frame(), bar);
    EXPECT_FALSE(panel->toolbar().isVisible());
    EXPECT_FALSE(panel->toolbar().markedTool());
    EXPECT_EQ(events, (std::vector<std::string>{"on", "off"}));
}

TEST_F(AnnotationToolbarTest, ChoicesAreReportedAndShownAgainWhenTheRowReopens) {
    panel->toggleAnnotationToolbar();
    panel->toolButtonClicked(AnnotationTool::rectangle);
    panel->colorButtonClicked(AnnotationColor::blue);
    EXPECT_EQ(panel->toolbar().markedTool(), AnnotationTool::rectangle);
    EXPECT_EQ(panel->toolbar().markedColor(), AnnotationColor::blue);
    panel->toggleAnnotationToolbar();
    EXPECT_FALSE(panel->toolbar().markedTool());
    // Reopening marks the remembered choice but reports only "on"; the tool and colour are not
    // reported a second time.
    panel->toggleAnnotationToolbar();
    EXPECT_EQ(panel->toolbar().markedTool(), AnnotationTool::rectangle);
    EXPECT_EQ(panel->toolbar().markedColor(), AnnotationColor::blue);
    EXPECT_EQ(events, (std::vector<std::string>{"on", "rectangle", "blue", "off", "on"}));
}

TEST_F(AnnotationToolbarTest, HidingFromOutsideClosesWithoutReporting) {
    // Hiding a row that is already closed must leave both the frame and the log alone.
    panel->hideAnnotationMode();
    EXPECT_EQ(panel->frame().height, 44);
    EXPECT_TRUE(events.empty());
    panel->toggleAnnotationToolbar();
    // Drops the "on" from opening, so the check below sees only what hiding reports.
    events.clear();
    panel->hideAnnotationMode();
    EXPECT_FALSE(panel->toolbar().isVisible());
    EXPECT_EQ(panel->frame(), (Rect{500, 244, 442, 44}));
    EXPECT_TRUE(events.empty());
    // Marking while closed shows nothing until the row opens, then that tool.
    panel->updateToolSelection(AnnotationTool::text);
    panel->updateColorSelection(AnnotationColor::yellow);
    EXPECT_FALSE(panel->toolbar().markedTool());
    panel->toggleAnnotationToolbar();
    EXPECT_EQ(panel->toolbar().markedTool(), AnnotationTool::text);
    EXPECT_EQ(panel->toolbar().markedColor(), AnnotationColor::yellow);
}

TEST_F(AnnotationToolbarTest, AReportThatTurnsTheModeBackLeavesTheRowClosed) {
    ControlPanel::Callbacks callbacks;
    // The owner may answer the report by closing annotation mode at once.
    callbacks.onAnnotationModeToggled = [this](bool on) {
        events.push_back(on ? "on" : "off");
        // Runs while the toggle is still in progress. Once the callback returns, the toggle must
        // not go on to open the row or grow the frame from what it knew before the call.
        if (on) panel->hideAnnotationMode();
    };
    panel->setCallbacks(callbacks);
    panel->toggleAnnotationToolbar();
    EXPECT_FALSE(panel->toolbar().isVisible());
    EXPECT_FALSE(panel->toolbar().isRowOpen());
    EXPECT_EQ(panel->frame().height, 44);
}

TEST_F(AnnotationToolbarTest, ResizeAnimatesOnlyWhenMotionIsAllowed) {
    struct Row {
        const char* preference;
        const char* systemReduce;
        double seconds;
    };
    // "system" follows the environment variable, while "full" animates even when the system asks
    // for less motion. The panel was built under "reduced", so these results also require the
    // preference to be read at each toggle.
    const Row rows[] = {{"system", "1", 0}, {"full", "1", 0.15}, {"system", "0", 0.15}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.preference) + " / " + row.systemReduce);
        ScopedEnvironment env;
        env.set("MOVLARK_REDUCE_MOTION", row.systemReduce);
        PreferencesStore::standard().setString("reduceMotionPreference", row.preference);
        std::vector<double> seen;
        // Opening and closing report one resize each, hence two equal entries. The pair also
        // leaves the row closed for the next case.
        panel->onFrameChanged = [&](double seconds) { seen.push_back(seconds); };
        panel->toggleAnnotationToolbar();
        panel->toggleAnnotationToolbar();
        EXPECT_EQ(seen, (std::vector<double>{row.seconds, row.seconds}));
    }
}

} // namespace
} // namespace movlark::test
