/*
 * Drives a ProgressPanelModel through the observables it listens to, then checks the view it works
 * out and what it had announced. The fixture owns the observables, the screen rectangle and the
 * announcer; a test builds the model on them and publishes a phase, a progress value, a pass
 * number or the saving flag. Deliveries go through a ManualExecutor, which the publish helpers run
 * before they return, so a test can read the view straight after a publish without waiting.
 */
#include "Accessibility/Announcer.hpp"
#include "Recording/ProgressPanelModel.hpp"
#include "TestDoubles/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Keeps the announcements in the order they came, so a test can compare the newest text and
// priority with said.back().
class RecordingAnnouncer : public Announcer {
public:
    std::vector<std::pair<std::string, AnnouncementPriority>> said;

protected:
    void deliver(const std::string& text, AnnouncementPriority priority) override {
        said.emplace_back(text, priority);
    }
};

class ProgressPanelModelTest : public ::testing::Test {
protected:
    // The shared pointer refers to a member of this fixture, so TearDown must clear it before the
    // fixture and its announcer are destroyed.
    void SetUp() override { Announcer::setShared(&announcer); }
    void TearDown() override { Announcer::setShared(nullptr); }

    ProgressPanelModel& make() {
        // Source gets no format callable here, and the texts then say GIF. The screen callable
        // reads the member when it is called, so a test changes the screen by setting that member
        // before it publishes encoding.
        model.emplace(ProgressPanelModel::Source{phase, progress, pass, saving, [this] { ++cancels; }},
                      [this] { return screen; });
        executor.runPending();
        return *model;
    }
    void publish(RecordingPhase value) {
        phase.set(value);
        executor.runPending();
    }
    void publish(double value) {
        progress.set(value);
        executor.runPending();
    }
    void publishPass(int value) {
        pass.set(value);
        executor.runPending();
    }
    void publishSaving(bool value) {
        saving.set(value);
        executor.runPending();
    }

    // Members are destroyed in reverse order: the model goes first, then the observables it was
    // given, and the executor last. A new member that the model refers to must stand above it.
    ManualExecutor executor;
    RecordingAnnouncer announcer;
    Observable<RecordingPhase> phase{executor, RecordingPhase::idle};
    Observable<double> progress{executor, 0.0};
    Observable<int> pass{executor, 1};
    Observable<bool> saving{executor, false};
    std::optional<Rect> screen = Rect{0, 0, 1440, 875};
    int cancels = 0;
    std::optional<ProgressPanelModel> model;
};

TEST_F(ProgressPanelModelTest, ShownCentredWhileEncodingAndHiddenAfter) {
    ProgressPanelModel& panel = make();
    EXPECT_FALSE(panel.view().visible);
    publish(RecordingPhase::encoding);
    EXPECT_TRUE(panel.view().visible);
    // The expected origin is that of a 280 by 82 panel on the 1440 by 875 screen: (1440 - 280) / 2
    // = 580 and (875 - 82) / 2 = 396.5. The half point is kept, not rounded.
    EXPECT_DOUBLE_EQ(panel.view().origin.x, 580);
    EXPECT_DOUBLE_EQ(panel.view().origin.y, 396.5);
    ASSERT_FALSE(announcer.said.empty());
    EXPECT_EQ(announcer.said.back(),
              std::make_pair(std::string("Encoding GIF…"), AnnouncementPriority::high));
    publish(RecordingPhase::idle);
    EXPECT_FALSE(panel.view().visible);
}

// The panel names the format being written: its label, its progress and its announcement.
TEST_F(ProgressPanelModelTest, TheTextsNameTheRecordingsFormat) {
    OutputFormat format = OutputFormat::webp;
    model.emplace(ProgressPanelModel::Source{phase, progress, pass, saving, [] {}, [&format] { return format; }},
                  [this] { return screen; });
    executor.runPending();
    publish(RecordingPhase::encoding);
    EXPECT_EQ(model->view().label, "Encoding WebP…");
    EXPECT_EQ(announcer.said.back(), std::make_pair(std::string("Encoding WebP…"), AnnouncementPriority::high));
    publish(0.426);
    EXPECT_EQ(model->view().label, "Encoding WebP… 42%");
    // The next recording is an MP4: its showing does not keep the WebP words.
    publish(RecordingPhase::idle);
    // The model was given a callable and not a fixed format, so changing the variable between two
    // showings is enough for the second to say MP4.
    format = OutputFormat::mp4;
    publish(RecordingPhase::encoding);
    EXPECT_EQ(model->view().label, "Encoding MP4…");
    publish(0.5);
    EXPECT_EQ(model->view().label, "Encoding MP4… 50%");
}

TEST_F(ProgressPanelModelTest, NoScreenLeavesItHidden) {
    screen.reset();
    ProgressPanelModel& panel = make();
    publish(RecordingPhase::encoding);
    EXPECT_FALSE(panel.view().visible);
}

TEST_F(ProgressPanelModelTest, ProgressShowsTruncatedPercentWithThePassText) {
    ProgressPanelModel& panel = make();
    publish(RecordingPhase::encoding);
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* label;
        double bar;
    };
    // The steps build on each other, so their order matters. Percentages are cut, not rounded:
    // 0.426 gives 42 and 0.999 gives 99. Moving to pass 2 sets the bar to 0 and drops the
    // percentage, with no new progress published.
    const Step steps[] = {
        {"pass 1 at 0.426", [&] { publish(0.426); }, "Encoding GIF… 42%", 0.426},
        {"never 100 early", [&] { publish(0.999); }, "Encoding GIF… 99%", 0.999},
        {"pass 2 starts over", [&] { publishPass(2); }, "Optimizing file size…", 0},
        {"pass 2 progress", [&] { publish(0.5); }, "Optimizing file size… 50%", 0.5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(panel.view().label, step.label);
        EXPECT_DOUBLE_EQ(panel.view().barValue, step.bar);
    }
    publish(0.426);
    EXPECT_EQ(panel.view().barAccessibilityValue, "42 percent");

    // Deliveries after the phase has left encoding change nothing.
    publish(RecordingPhase::idle);
    const ProgressPanelModel::View before = panel.view();
    publish(0.9);
    publishPass(3);
    publishSaving(true);
    EXPECT_EQ(panel.view().label, before.label);
    EXPECT_DOUBLE_EQ(panel.view().barValue, before.barValue);
    // A saving flag taken in after encoding would have disabled Cancel.
    EXPECT_TRUE(panel.view().cancelEnabled);
}

TEST_F(ProgressPanelModelTest, SavingDisablesCancelAndRunsAnIndeterminateBar) {
    ProgressPanelModel& panel = make();
    publish(RecordingPhase::encoding);
    publish(0.7);
    publishSaving(true);
    EXPECT_FALSE(panel.view().cancelEnabled);
    EXPECT_EQ(panel.view().label, "Saving…");
    EXPECT_TRUE(panel.view().barIndeterminate);
    EXPECT_TRUE(panel.view().barAnimating);
    EXPECT_EQ(announcer.said.back(), std::make_pair(std::string("Saving…"), AnnouncementPriority::medium));
    publishSaving(false);
    EXPECT_TRUE(panel.view().cancelEnabled);
    EXPECT_FALSE(panel.view().barAnimating);
    EXPECT_FALSE(panel.view().barIndeterminate);
    // The label is not restored with the rest: it keeps the saving text.
    EXPECT_EQ(panel.view().label, "Saving…");

    // The next showing starts with Cancel enabled and a determinate bar.
    publishSaving(true);
    // The saving flag is still true when the phase goes idle, so the second showing has to reset
    // Cancel and the bar itself, with no false delivered to do it.
    publish(RecordingPhase::idle);
    publish(RecordingPhase::encoding);
    EXPECT_TRUE(panel.view().cancelEnabled);
    EXPECT_FALSE(panel.view().barIndeterminate);
}

TEST_F(ProgressPanelModelTest, CancelAsksOnlyWhileEncoding) {
    ProgressPanelModel& panel = make();
    EXPECT_FALSE(panel.shouldConfirmCancel());
    publish(RecordingPhase::encoding);
    EXPECT_TRUE(panel.shouldConfirmCancel());
    // Discarding runs the cancel callback from Source, which the fixture counts.
    panel.discard();
    EXPECT_EQ(cancels, 1);
}

} // namespace
} // namespace movlark::test
