/*
 * Drives the splash view model through its phases on a virtual clock and checks what it shows,
 * announces and asks of its window. The timed tests build a fixture whose services read and count
 * in the fixture's own fields, so a test changes a field, advances the executor and looks at the
 * result. Times are found by stepping the clock until a condition holds, which is why they are
 * compared with a tolerance. The last two tests need no clock: they check labels, page numbers and
 * the splitting of caption markup.
 */
#include "Permissions/CaptionRuns.hpp"
#include "Permissions/SplashViewModel.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/app/RecordingAnnouncer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Kind = SplashPhase::Kind;

// Counts the calls made on the window. Flying away and closing both make exists() false, so the
// separate counters tell which way it went.
class FakeSplashWindow : public SplashWindowPort {
public:
    bool exists() override { return open; }
    void bringForward() override { ++broughtForward; }
    void growToTutorialHeight() override { ++grown; }
    void animateToMenuBarIcon() override {
        ++flownAway;
        open = false;
    }
    void closeAndRelease() override {
        ++closed;
        open = false;
    }

    bool open = true;
    int broughtForward = 0;
    int grown = 0;
    int flownAway = 0;
    int closed = 0;
};

// A splash over a virtual clock. The permission service answers `granted` after `answerDelay`
// seconds (0: on the next turn of the main queue), the capture probe likewise.
struct SplashFixture {
    // The services hold a pointer to the fixture, so it must stay where it was built. The field
    // defaults describe a user who has granted access and finished onboarding.
    explicit SplashFixture(bool uiTesting = false) {
        SplashViewModel::Services services;
        services.executor = &executor;
        services.announcer = &announcer;
        services.window = &window;
        services.checkGranted = [this](std::function<void(bool)> done) {
            ++checks;
            checkStarts.push_back(executor.now());
            // The delay is fixed when the question is asked, but granted is read when the answer
            // is given. Changing granted while a test is pending therefore changes its answer,
            // while changing answerDelay affects only later questions.
            executor.postAfter(answerDelay, [this, done] { done(granted); });
        };
        services.detectScreenRecording = [this](std::function<void()> done) {
            ++detections;
            detectionTimes.push_back(executor.now());
            executor.postAfter(answerDelay, [this, done] {
                // The display has to be known before done() runs, so that code reading
                // hasCachedDisplay from the callback sees this probe's result.
                if (probeFindsDisplay) cachedDisplay = true;
                done();
            });
        };
        services.hasCachedDisplay = [this] { return cachedDisplay; };
        services.isSandboxed = [this] { return sandboxed; };
        services.hasCompletedOnboarding = [this] { return onboarded; };
        services.markOnboardingCompleted = [this] {
            ++onboardingMarks;
            onboarded = true;
        };
        services.reducedMotion = [this] { return reducedMotion; };
        services.writePhase = [this](std::string_view label) { phaseFile.emplace_back(label); };
        services.restart = [this] {
            ++restarts;
            return true;
        };
        services.uiTesting = uiTesting;
        model = std::make_unique<SplashViewModel>(std::move(services));
        model->setChangeObserver([this](bool animated) { changes.push_back(animated); });
    }

    // Advances in small steps until `predicate` holds; the virtual time it held at, or NaN.
    template <class Predicate> double timeWhen(Predicate predicate, double limit = 20.0) {
        const double step = 0.005;
        // The limit is a point on the virtual clock, not a duration, so a caller that wants a span
        // has to add it to its own start time.
        while (executor.now() < limit) {
            if (predicate()) return executor.now();
            executor.advance(step);
        }
        // No comparison with NaN holds, so a later EXPECT_NEAR fails and a condition that was
        // never met cannot pass as a time.
        return predicate() ? executor.now() : std::nan("");
    }

    std::vector<std::string> announced() const {
        std::vector<std::string> texts;
        for (const auto& a : announcer.announcements())
            texts.push_back(a.text);
        return texts;
    }

    // These three are declared before model and so destroyed after it, because the model is given
    // pointers to them.
    ManualExecutor executor;
    test::RecordingAnnouncer announcer;
    FakeSplashWindow window;
    std::unique_ptr<SplashViewModel> model;
    bool granted = true;
    bool onboarded = true;
    bool sandboxed = false;
    bool reducedMotion = false;
    bool cachedDisplay = false;
    bool probeFindsDisplay = false;
    double answerDelay = 0;
    int checks = 0;
    int detections = 0;
    int onboardingMarks = 0;
    int restarts = 0;
    std::vector<double> checkStarts;
    std::vector<double> detectionTimes;
    std::vector<std::string> phaseFile;
    std::vector<bool> changes;
};

// One step of timeWhen() is 0.005 s, so a time can be read that much late; the extra 0.001 covers
// rounding.
constexpr double kTolerance = 0.006;

// Under --uitesting the whole timeline shrinks to a twentieth: 0.3 becomes 0.015 and 2.7 becomes
// 0.135. The pause between ready and dismissing is thus 1.5 s normally and 0.075 s when shortened.
TEST(SplashViewModel, GrantedAndOnboardedTimelineWithAndWithoutUITesting) {
    struct Row {
        bool uiTesting;
        double title, checking, answer, dismissal;
    } rows[] = {
        {false, 0.3, 0.6, 1.2, 2.7},
        {true, 0.015, 0.03, 0.06, 0.135},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uiTesting ? "--uitesting" : "normal");
        SplashFixture f(row.uiTesting);
        f.model->startSequence();
        EXPECT_EQ(f.model->phase().kind, Kind::appearing);
        EXPECT_NEAR(f.timeWhen([&] { return f.model->showTitle(); }), row.title, kTolerance);
        EXPECT_NEAR(f.timeWhen([&] { return f.model->phase().kind == Kind::checkingScreenRecording; }),
                    row.checking, kTolerance);
        EXPECT_EQ(f.model->ringProgress(), 1.0);
        EXPECT_EQ(f.model->statusText(), "Checking screen recording...");
        EXPECT_NEAR(f.timeWhen([&] { return f.model->phase().kind == Kind::ready; }), row.answer, kTolerance);
        EXPECT_EQ(f.model->statusText(), "Ready!");
        EXPECT_TRUE(f.model->showCheckmark());
        EXPECT_NEAR(f.timeWhen([&] { return f.model->phase().kind == Kind::dismissing; }), row.dismissal,
                    kTolerance);
        // Onboarding is recorded again at dismissal; the window flies away.
        EXPECT_EQ(f.onboardingMarks, 1);
        EXPECT_EQ(f.window.flownAway, 1);
        EXPECT_EQ(f.window.grown, 0);
        if (row.uiTesting) {
            EXPECT_EQ(f.phaseFile, (std::vector<std::string>{"checkingScreenRecording", "ready"}));
        } else {
            EXPECT_TRUE(f.phaseFile.empty()) << "the phase file is written only for interface tests";
        }
    }
}

// The two lists at the end are compared as a whole, so a repeated or misplaced entry fails just as
// a missing one does.
TEST(SplashViewModel, FirstRunWithoutPermissionAnnouncesEveryStepInOrderAndWalksTheTutorial) {
    SplashFixture f(true);
    f.granted = false;
    f.onboarded = false;
    f.model->startSequence();
    f.timeWhen([&] { return f.model->phase().kind == Kind::needsPermission; });
    EXPECT_EQ(f.model->statusText(), "Screen recording access needed");
    EXPECT_TRUE(f.model->isPolling());

    // Under --uitesting the restart offer comes after 2 s of waiting even unsandboxed.
    const double waitingSince = f.executor.now();
    // The timeline's factor of a twentieth does not apply here: a sandboxed normal run waits 8 s,
    // and a twentieth of that would be 0.4 s, not 2.
    const double offered = f.timeWhen([&] { return f.model->showRestartButton(); });
    EXPECT_NEAR(offered - waitingSince, 2.0, kTolerance);
    EXPECT_EQ(f.model->statusText(), "After granting permission, restart Movlark to continue");
    // The restart service here only counts and reports success, so the same model goes on and its
    // polling can still find the grant.
    f.model->restartApp();
    EXPECT_EQ(f.restarts, 1);

    f.granted = true;
    f.timeWhen([&] { return f.model->phase().kind == Kind::ready; });
    EXPECT_FALSE(f.model->isPolling());
    EXPECT_TRUE(f.model->showRestartButton()) << "the offer stays once made";
    f.timeWhen([&] { return f.model->phase().isTutorial(); });
    EXPECT_EQ(f.model->phase(), SplashPhase::tutorialPage(TutorialPage::hotkey));
    EXPECT_EQ(f.window.grown, 1);

    // Each press waits out the page slide of the one before.
    const double slide = SplashViewModel::kPageTransitionSeconds;
    // The first wait is for the tutorial's own entrance, which counts as a slide too.
    f.executor.advance(slide);
    f.model->nextTutorialPage();
    EXPECT_EQ(f.model->tutorialPage(), TutorialPage::selectArea);
    f.executor.advance(slide);
    f.model->nextTutorialPage();
    EXPECT_EQ(f.model->phase(), SplashPhase::tutorialPage(TutorialPage::clipboard));
    EXPECT_EQ(f.onboardingMarks, 0) << "onboarding is recorded only by the dismissal";
    f.executor.advance(slide);
    f.model->nextTutorialPage();
    EXPECT_EQ(f.model->phase().kind, Kind::dismissing);
    EXPECT_EQ(f.onboardingMarks, 1);
    EXPECT_EQ(f.window.flownAway, 1);

    // The announced texts are not the status texts: ready shows "Ready!" but is announced as
    // "Setup complete. Ready!", and the restart offer changes the status without being announced.
    // The first page gets a "Tutorial: " prefix, and its shortcut is written with spaces in place
    // of plus signs.
    EXPECT_EQ(f.announced(), (std::vector<std::string>{
                                 "Checking screen recording permission",
                                 "Screen recording access needed",
                                 "Setup complete. Ready!",
                                 "Tutorial: Press Shift Super 6 to Record",
                                 "Drag to Select",
                                 "Copied Automatically",
                                 "Closing setup",
                             }));
    EXPECT_EQ(f.phaseFile,
              (std::vector<std::string>{"checkingScreenRecording", "needsPermission:screenRecording", "ready",
                                        "tutorial:hotkey", "tutorial:selectArea", "tutorial:clipboard"}));
}

TEST(SplashViewModel, RestartOfferOnlyWhenSandboxedOrUnderInterfaceTests) {
    struct Row {
        bool sandboxed;
        double offeredAfter; // NaN: never
    } rows[] = {{false, std::nan("")}, {true, 8.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sandboxed ? "sandboxed" : "not sandboxed");
        SplashFixture f;
        f.granted = false;
        f.sandboxed = row.sandboxed;
        f.model->startSequence();
        const double since = f.timeWhen([&] { return f.model->phase().kind == Kind::needsPermission; });
        // The search runs to 12 s after the wait began, well past the 8 s of the sandboxed offer,
        // so NaN means that no offer came in that span.
        const double offered = f.timeWhen([&] { return f.model->showRestartButton(); }, since + 12);
        if (std::isnan(row.offeredAfter)) {
            // Only this row runs the full 12 s, as the other stops at the offer. That gives about
            // a dozen ticks, and 11 leaves room at the edges.
            EXPECT_TRUE(std::isnan(offered));
            // Polling goes on without end, one test a second.
            EXPECT_GE(f.checks, 11);
        } else {
            EXPECT_NEAR(offered - since, row.offeredAfter, kTolerance);
        }
        EXPECT_EQ(f.model->phase().kind, Kind::needsPermission);
    }
}

TEST(SplashViewModel, PollTicksDoNotOverlapASlowTestAndStopWhenTheViewGoes) {
    SplashFixture f;
    f.granted = false;
    f.model->startSequence();
    f.timeWhen([&] { return f.model->phase().kind == Kind::needsPermission; });
    // Drops the check made by the start sequence, which was answered at once and would spoil the
    // gaps measured below.
    f.checkStarts.clear();
    f.answerDelay = 2.5; // a test that outlasts two ticks
    f.executor.advance(6.0);
    ASSERT_GE(f.checkStarts.size(), 2u);
    for (std::size_t i = 1; i < f.checkStarts.size(); ++i)
        EXPECT_GE(f.checkStarts[i] - f.checkStarts[i - 1], 2.5 - 1e-9) << "a tick started while a test ran";

    // A test can still be pending here; its answer, arriving during the next 5 s, must not start
    // another one.
    f.model->stopPolling();
    const int before = f.checks;
    f.executor.advance(5.0);
    EXPECT_EQ(f.checks, before);
    EXPECT_FALSE(f.model->isPolling());
}

TEST(SplashViewModel, ActivationBringsTheSplashForwardAndReprobesUpToTwiceWithoutCompleting) {
    struct Row {
        const char* name;
        bool cachedBefore;
        bool firstProbeFinds;
        std::size_t probes;
        int forwards; // a second activation during a re-probe brings nothing forward
    } rows[] = {
        {"display already known", true, false, 0, 2},
        {"first probe finds one", false, true, 1, 2},
        {"no display found", false, false, 2, 1},
    };
    // With no display found, the first activation probes at once and again 1.5 s later. The second
    // activation, 0.01 s after the first, falls between the two probes and is dropped, hence one
    // forward. In the other rows the re-probe is over by then or was never needed, so both
    // activations bring the window forward.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SplashFixture f;
        f.granted = false;
        f.model->startSequence();
        f.timeWhen([&] { return f.model->phase().kind == Kind::needsPermission; });
        f.cachedDisplay = row.cachedBefore;
        f.probeFindsDisplay = row.firstProbeFinds;
        const int forwardBefore = f.window.broughtForward;
        const double at = f.executor.now();
        f.model->applicationDidBecomeActive();
        f.executor.advance(0.01);
        // A second activation while re-probing does nothing.
        f.model->applicationDidBecomeActive();
        f.executor.advance(2.0);
        EXPECT_EQ(f.window.broughtForward, forwardBefore + row.forwards);
        ASSERT_EQ(f.detectionTimes.size(), row.probes);
        if (row.probes == 2) {
            EXPECT_NEAR(f.detectionTimes[1] - f.detectionTimes[0], 1.5, kTolerance);
        }
        if (row.probes > 0) {
            EXPECT_NEAR(f.detectionTimes[0], at, kTolerance);
        }
        EXPECT_EQ(f.model->phase().kind, Kind::needsPermission) << "only a poll tick leads to ready";
        EXPECT_FALSE(f.model->isCheckingPermission());
    }
}

TEST(SplashViewModel, ReducedMotionJumpsAndClosesWithoutTheFlyAway) {
    SplashFixture f;
    f.reducedMotion = true;
    f.model->startSequence();
    const double checking =
        f.timeWhen([&] { return f.model->phase().kind == Kind::checkingScreenRecording; });
    EXPECT_EQ(f.model->ringProgress(), 1.0);
    EXPECT_FALSE(f.changes.back()) << "the ring jumps to full";
    f.timeWhen([&] { return !f.checkStarts.empty(); });
    ASSERT_FALSE(f.checkStarts.empty());
    // With full motion it takes 0.6 s from checking to ready; here no ring has to fill, and the
    // check is asked after 0.1 s.
    EXPECT_NEAR(f.checkStarts.at(0) - checking, 0.1, kTolerance);
    const double dismissing = f.timeWhen([&] { return f.model->phase().kind == Kind::dismissing; });
    EXPECT_FALSE(f.changes.back());
    EXPECT_EQ(f.window.flownAway, 0);
    const double closed = f.timeWhen([&] { return f.window.closed == 1; });
    EXPECT_NEAR(closed - dismissing, 0.1, kTolerance);
}

TEST(SplashViewModel, SkipDismissesFromAnyPageAndAGoneModelIgnoresLateAnswers) {
    SplashFixture f;
    f.onboarded = false;
    f.model->startSequence();
    f.timeWhen([&] { return f.model->phase().isTutorial(); });
    f.model->dismiss();
    EXPECT_EQ(f.model->phase().kind, Kind::dismissing);
    EXPECT_EQ(f.onboardingMarks, 1);

    // The check is asked before 1.3 s and takes 1 s to answer. A live model would be ready by 2.3
    // s and fly away 1.5 s later, well before the clock stops at 6.3 s, so a count of zero shows
    // that the late answer did nothing.
    SplashFixture late;
    late.answerDelay = 1.0;
    late.model->startSequence();
    late.executor.advance(1.3); // the test is under way
    ASSERT_EQ(late.checks, 1);
    late.model.reset();
    late.executor.advance(5.0); // the answer and every delayed step find nothing
    EXPECT_EQ(late.window.flownAway, 0);
}

// The page slide runs 0.3 s (never shortened by --uitesting); a press while it runs, for example
// the second click of a double click landing on the incoming page's button, is dropped so no
// page is skipped unseen or announced twice. With reduced motion there is no slide and every
// press counts at once.
TEST(SplashViewModel, PressesDuringAPageSlideAreDroppedAndReducedMotionHasNoSlide) {
    // The waits add up. In the first row the presses come at 0.31, 0.36, 0.62, 0.91 and 0.93 s:
    // the first is past the 0.3 s entrance and starts a slide to 0.61, so 0.36 is dropped; 0.62
    // starts one to 0.92, so 0.91 is dropped and 0.93 dismisses. A dropped press does not extend
    // the slide, or 0.62 would be dropped too.
    struct Row {
        const char* name;
        bool uiTesting;
        bool reducedMotion;
        // Each press after waiting this long from the one before (the first from the tutorial's
        // start), and the page it should leave shown; nullopt: dismissing.
        std::vector<std::pair<double, std::optional<TutorialPage>>> presses;
    } rows[] = {
        {"a double click at each page",
         false,
         false,
         {{0.31, TutorialPage::selectArea},
          {0.05, TutorialPage::selectArea},
          {0.26, TutorialPage::clipboard},
          {0.29, TutorialPage::clipboard},
          {0.02, std::nullopt}}},
        {"a press during the tutorial's own entrance",
         false,
         false,
         {{0.1, TutorialPage::hotkey}, {0.21, TutorialPage::selectArea}}},
        {"--uitesting does not shorten the slide",
         true,
         false,
         {{0.31, TutorialPage::selectArea}, {0.1, TutorialPage::selectArea}}},
        {"reduced motion: every press counts",
         false,
         true,
         {{0.0, TutorialPage::selectArea}, {0.0, TutorialPage::clipboard}, {0.0, std::nullopt}}},
    };
    // In the third row a slide cut to a twentieth would last 0.015 s, and the press after 0.1 s
    // would wrongly turn the page.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SplashFixture f(row.uiTesting);
        f.onboarded = false;
        f.reducedMotion = row.reducedMotion;
        f.model->startSequence();
        f.timeWhen([&] { return f.model->phase().isTutorial(); });
        EXPECT_EQ(f.model->isPageTransitionRunning(), !row.reducedMotion);
        for (std::size_t i = 0; i < row.presses.size(); ++i) {
            SCOPED_TRACE("press " + std::to_string(i + 1));
            const auto& [wait, expected] = row.presses[i];
            f.executor.advance(wait);
            f.model->nextTutorialPage();
            if (expected) {
                EXPECT_EQ(f.model->phase(), SplashPhase::tutorialPage(*expected));
                EXPECT_EQ(f.model->tutorialPage(), *expected);
            } else {
                EXPECT_EQ(f.model->phase().kind, Kind::dismissing);
            }
        }
        // Whatever was dropped, each page reached was announced once.
        const auto announced = f.announced();
        // The hotkey page is left out because its announcement has a prefix and differs from
        // title(). The table lists a page again after a dropped press, but it must still be
        // announced only once.
        for (TutorialPage page : {TutorialPage::selectArea, TutorialPage::clipboard}) {
            const bool reached = std::any_of(row.presses.begin(), row.presses.end(),
                                             [&](const auto& press) { return press.second == page; });
            EXPECT_EQ(std::count(announced.begin(), announced.end(), title(page)), reached ? 1 : 0)
                << caseName(page);
        }
    }
}

// The slide ends 0.3 s after the press whatever happens meanwhile; a second dismissal (Skip or
// Get Started pressed again while the window flies away) records and announces nothing more.
TEST(SplashViewModel, ASlideEndsOnTimeAndTheSplashIsDismissedOnce) {
    SplashFixture f;
    f.onboarded = false;
    f.model->startSequence();
    const double entered = f.timeWhen([&] { return f.model->phase().isTutorial(); });
    const double settled = f.timeWhen([&] { return !f.model->isPageTransitionRunning(); });
    EXPECT_NEAR(settled - entered, SplashViewModel::kPageTransitionSeconds, kTolerance);
    f.model->nextTutorialPage();
    const double pressed = f.executor.now();
    EXPECT_TRUE(f.model->isPageTransitionRunning());
    const double ended = f.timeWhen([&] { return !f.model->isPageTransitionRunning(); });
    EXPECT_NEAR(ended - pressed, SplashViewModel::kPageTransitionSeconds, kTolerance);

    // No time passes between these calls, so the first must mark the splash as dismissing at once.
    // The press that follows finds no tutorial page to leave and must change nothing.
    f.model->dismiss();
    f.model->dismiss();
    f.model->nextTutorialPage();
    EXPECT_EQ(f.onboardingMarks, 1);
    EXPECT_EQ(f.window.flownAway, 1);
    const auto announced = f.announced();
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "Closing setup"), 1);
}

TEST(SplashViewModel, PhaseLabelsAndPages) {
    EXPECT_EQ(SplashViewModel::phaseLabel({Kind::appearing}), "");
    EXPECT_EQ(SplashViewModel::phaseLabel({Kind::dismissing}), "");
    EXPECT_EQ(SplashViewModel::phaseLabel(SplashPhase::tutorialPage(TutorialPage::selectArea)),
              "tutorial:selectArea");
    // The numbers just past either end, 3 and -1, give no page rather than the nearest one.
    EXPECT_FALSE(tutorialPageFromRawValue(3));
    EXPECT_FALSE(tutorialPageFromRawValue(-1));
    EXPECT_EQ(tutorialPageFromRawValue(2), TutorialPage::clipboard);
    EXPECT_EQ(title(TutorialPage::hotkey), "Press Shift+Super+6 to Record");
}

TEST(CaptionRuns, StrongPairsAndMalformedMarkup) {
    using Runs = std::vector<CaptionRun>;
    // Only a closed pair of markers with text between them makes a strong run; unpaired or empty
    // markers stay as plain text. No empty runs are produced: markup at the start or end adds
    // none, and an empty string gives an empty list.
    struct Row {
        const char* markdown;
        Runs runs;
    } rows[] = {
        {"Use the **keyboard shortcut** anytime.",
         {{"Use the ", false}, {"keyboard shortcut", true}, {" anytime.", false}}},
        {"**Draw** it", {{"Draw", true}, {" it", false}}},
        {"Hit **Save**", {{"Hit ", false}, {"Save", true}}},
        {"plain", {{"plain", false}}},
        {"an **unpaired marker", {{"an **unpaired marker", false}}},
        {"empty **** pair", {{"empty **** pair", false}}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.markdown);
        EXPECT_EQ(parseCaptionRuns(row.markdown), row.runs);
    }
    for (TutorialPage page : kAllTutorialPages) {
        SCOPED_TRACE(std::string(caseName(page)));
        Runs runs = parseCaptionRuns(captionMarkdown(page));
        // A caption whose markers were mistyped would come back as one plain run, or keep an
        // asterisk that the loop below finds.
        ASSERT_GT(runs.size(), 1u) << "every fixed caption has strong runs";
        for (const auto& run : runs)
            EXPECT_EQ(run.text.find('*'), std::string::npos);
    }
}

} // namespace
} // namespace movlark
