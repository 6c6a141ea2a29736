#include "Shell/AppPresentation.hpp"
#include "Permissions/SplashViewModel.hpp"
#include "Permissions/ui/SplashWindowController.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Permissions/ui/QtPermissionPresenter.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PreferencesStore.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

QPushButton* button(const char* name) {
    QWidget* window = SplashWindowController::window();
    return window ? window->findChild<QPushButton*>(name) : nullptr;
}

bool shown(const char* name) {
    QPushButton* found = button(name);
    return found && found->isVisible();
}

// Clicks the middle of a visible button with the X pointer, as a person would.
void click(const char* name) {
    QPushButton* found = button(name);
    ASSERT_TRUE(found && found->isVisible()) << name;
    const QPoint centre = found->mapToGlobal(found->rect().center());
    xdotool({"mousemove", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"}, 150);
}

// A page's title and caption are drawn whole: each tall enough for all its wrapped lines, and no
// word of the title wider than its label.
void expectTextsWhole(QWidget* window) {
    auto* title = window->findChild<QLabel*>("tutorialTitle");
    auto* caption = window->findChild<QLabel*>("tutorialCaption");
    ASSERT_TRUE(title && caption);
    SCOPED_TRACE(title->text().toStdString());
    for (const QString& word : title->text().split(' '))
        EXPECT_LE(title->fontMetrics().horizontalAdvance(word), title->contentsRect().width()) << word.toStdString();
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
}

class SplashWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        PermissionManager::resetForTesting();
        QtPermissionPresenter::installShared();
        // The desktop's animation setting must not decide whether the window moves.
        motion_.set("MOVLARK_REDUCE_MOTION", "0");
    }
    void TearDown() override {
        SplashWindowController::closeWithoutAnimation();
        processEventsFor(50);
        PermissionManager::resetForTesting();
        PermissionProbe::setOverrideForTesting(nullptr);
    }

    ScopedEnvironment motion_;
};

TEST_F(SplashWindowTest, FirstRunWalksThroughTheTutorialAndFliesAway) {
    PreferencesStore::standard().setBoolean(PermissionManager::kHasCompletedOnboardingKey, false);
    SplashWindowController::show();
    QWidget* window = SplashWindowController::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(AppPresentation::isHeld(AppPresentation::Holder::splash));
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); }));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), QSize(280, 280));
    EXPECT_EQ(window->x(), area.x() + (area.width() - 280) / 2);
    EXPECT_EQ(window->y(), area.top() + 60);

    // The display of the Xvfb is readable: ready, then the tutorial in a 400-point window whose
    // top edge stays put.
    ASSERT_TRUE(processEventsUntil([] { return shown("tutorialNextButton"); }, 8000));
    ASSERT_TRUE(processEventsUntil([&] { return window->height() == 400; }, 2000));
    EXPECT_EQ(window->y(), area.top() + 60);
    EXPECT_EQ(window->width(), 280);
    EXPECT_TRUE(shown("tutorialSkipButton"));
    EXPECT_FALSE(shown("tutorialGetStartedButton"));
    EXPECT_EQ(button("tutorialNextButton")->accessibleName(), "Next");
    auto* title = window->findChild<QLabel*>("tutorialTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Press Shift+Super+6 to Record");
    expectTextsWhole(window);

    click("tutorialNextButton");
    EXPECT_TRUE(processEventsUntil([&] { return title->text() == "Drag to Select"; }, 2000));
    // A press while the page still slides in is ignored (it would skip the page unseen): the
    // next one waits for the slide's end.
    processEventsFor(static_cast<int>(SplashViewModel::kPageTransitionSeconds * 1000) + 200);
    expectTextsWhole(window);
    click("tutorialNextButton");
    ASSERT_TRUE(processEventsUntil([] { return shown("tutorialGetStartedButton"); }, 2000));
    // Get Started is a forward button too: pressed while its page still slides in, it is dropped.
    processEventsFor(static_cast<int>(SplashViewModel::kPageTransitionSeconds * 1000) + 200);
    expectTextsWhole(window);
    EXPECT_FALSE(shown("tutorialNextButton"));
    EXPECT_FALSE(PermissionManager::hasCompletedOnboarding());
    click("tutorialGetStartedButton");

    EXPECT_TRUE(processEventsUntil([] { return SplashWindowController::window() == nullptr; }, 10000))
        << "the fly-away ends with the window closed";
    EXPECT_FALSE(AppPresentation::isHeld(AppPresentation::Holder::splash));
    EXPECT_TRUE(PermissionManager::hasCompletedOnboarding());
}

TEST_F(SplashWindowTest, DeniedPermissionOffersTheSettingsButtonAndRecordingsNudge) {
    ScopedEnvironment env;
    env.set("MOVLARK_TEST_PERMISSIONS", "screen=denied");
    ASSERT_TRUE(PermissionManager::applyTestOverride({"--uitesting"}));
    SplashWindowController::show();
    QWidget* window = SplashWindowController::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(processEventsUntil([] { return shown("grantAccessButton"); }, 8000));
    EXPECT_EQ(button("grantAccessButton")->accessibleName(), "Continue");
    EXPECT_FALSE(shown("restartAppButton")) << "no restart offer outside a sandbox or interface test";
    auto* status = window->findChild<QLabel*>("splashStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Screen recording access needed");

    // A recording asked for now meets the splash: it is brought forward and shaken back into place.
    EXPECT_EQ(PermissionManager::ensureScreenCapturePermission(), PermissionCheckResult::splashActive);
    const QPoint before = window->pos();
    SplashWindowController::nudge();
    bool moved = false;
    processEventsUntil(
        [&] {
            moved = moved || window->pos() != before;
            return false;
        },
        400);
    EXPECT_TRUE(moved);
    EXPECT_EQ(window->pos(), before);

    // Showing it again while visible makes no second window.
    SplashWindowController::show();
    EXPECT_EQ(SplashWindowController::window(), window);
}

} // namespace
} // namespace movlark::test
