/*
 * Drives the first-run splash as a chain of timed steps: title, permission check, then either a
 * ready state leading to the tutorial or dismissal, or polling until permission arrives. Each step
 * changes the fields first and then calls changed(), which tells the observer whether to animate.
 * Outside work goes through the injected services, and delays go through after(), whose steps do
 * nothing once the model is gone. The polling flags and timers are shared by the poll ticks and
 * the activation handler, which take turns through isCheckingPermission_.
 */
#include "Permissions/SplashViewModel.hpp"

#include "Accessibility/Announcer.hpp"
#include "Shell/Localizer.hpp"

namespace movlark {

namespace {

std::string checkingStatus() {
    return Localizer::text("splash.status.checkingScreenRecording", "Checking screen recording...");
}
std::string neededStatus() {
    return Localizer::text("splash.status.screenRecordingNeeded", "Screen recording access needed");
}
std::string readyStatus() {
    return Localizer::text("splash.status.ready", "Ready!");
}
std::string restartStatus() {
    return Localizer::text("splash.status.restartNeeded",
                           "After granting permission, restart Movlark to continue");
}

} // namespace

// self_ is a life token: it owns a small cell holding the raw pointer, not the model. Callbacks
// keep weak references to it, which expire when the destructor resets it.
SplashViewModel::SplashViewModel(Services services)
    : services_(std::move(services)), self_(std::make_shared<SplashViewModel*>(this)) {}

SplashViewModel::~SplashViewModel() {
    // Delayed steps and answers still on their way find the model gone and do nothing.
    self_.reset();
    pollTimer_.cancel();
    restartTimer_.cancel();
    if (pageTransition_) pageTransition_->cancel();
}

void SplashViewModel::setChangeObserver(ChangeObserver observer) {
    observer_ = std::move(observer);
}

std::string SplashViewModel::phaseLabel(const SplashPhase& phase) {
    switch (phase.kind) {
    case SplashPhase::Kind::tutorial:
        return "tutorial:" + std::string(caseName(phase.page));
    case SplashPhase::Kind::checkingScreenRecording:
        return "checkingScreenRecording";
    case SplashPhase::Kind::needsPermission:
        return "needsPermission:screenRecording";
    case SplashPhase::Kind::ready:
        return "ready";
    // These two phases have no label, and writePhaseDiagnostic() skips an empty one, so the
    // previously written label stays.
    case SplashPhase::Kind::appearing:
    case SplashPhase::Kind::dismissing:
        return {};
    }
    return {};
}

void SplashViewModel::startSequence() {
    phase_ = {};
    ringProgress_ = 0;
    statusText_.clear();
    showTitle_ = false;
    changed(false);
    // Both delays count from this call, not from each other, so the title appears at 0.3 s and the
    // check begins at 0.6 s before scaling.
    after(scaled(0.3), [](SplashViewModel& model) {
        model.showTitle_ = true;
        model.changed(true);
    });
    after(scaled(0.6), [](SplashViewModel& model) { model.checkScreenRecording(); });
}

void SplashViewModel::checkScreenRecording() {
    phase_ = {SplashPhase::Kind::checkingScreenRecording};
    statusText_ = checkingStatus();
    writePhaseDiagnostic(phase_);
    announce(
        Localizer::text("splash.announce.checkingScreenRecording", "Checking screen recording permission"));
    const bool reducedNow = reduced();
    ringProgress_ = 1;
    changed(!reducedNow);
    const double wait = reducedNow ? 0.1 : 0.6;
    after(scaled(wait), [](SplashViewModel& model) {
        // Without this service the sequence stops here and the splash stays in the checking phase.
        if (!model.services_.checkGranted) return;
        std::weak_ptr<SplashViewModel*> weak = model.self_;
        model.services_.checkGranted([weak](bool granted) {
            // Locking proves that the model still exists but does not keep it alive, so answers
            // must arrive on the thread that destroys the model.
            auto alive = weak.lock();
            if (!alive) return;
            SplashViewModel& self = **alive;
            if (granted) {
                self.completeAndDismiss();
                return;
            }
            self.phase_ = {SplashPhase::Kind::needsPermission};
            self.statusText_ = neededStatus();
            self.writePhaseDiagnostic(self.phase_);
            self.announce(neededStatus());
            self.changed(true);
            self.startPolling();
        });
    });
}

void SplashViewModel::completeAndDismiss() {
    phase_ = {SplashPhase::Kind::ready};
    statusText_ = readyStatus();
    writePhaseDiagnostic(phase_);
    announce(Localizer::text("splash.announce.setupComplete", "Setup complete. Ready!"));
    if (services_.window && services_.window->exists()) services_.window->bringForward();
    showCheckmark_ = true;
    changed(!reduced());
    // A missing service counts as not onboarded, so the tutorial is shown. The question comes
    // before dismiss(), which is what records completion.
    const bool onboarded = services_.hasCompletedOnboarding && services_.hasCompletedOnboarding();
    if (!onboarded) {
        after(scaled(0.8), [](SplashViewModel& model) { model.startTutorial(); });
    } else {
        after(scaled(1.5), [](SplashViewModel& model) { model.dismiss(); });
    }
}

void SplashViewModel::startTutorial() {
    tutorialPage_ = TutorialPage::hotkey;
    // The window grows with its own animation even with reduced motion.
    if (services_.window && services_.window->exists()) services_.window->growToTutorialHeight();
    phase_ = SplashPhase::tutorialPage(TutorialPage::hotkey);
    const bool animated = !reduced();
    if (animated) beginPageTransition();
    changed(animated);
    writePhaseDiagnostic(phase_);
    announce(Localizer::text("tutorial.announce.started", "Tutorial: Press Shift Super 6 to Record"));
}

void SplashViewModel::nextTutorialPage() {
    // A press while a page is still sliding in (typically the second click of a double click,
    // landing on the incoming page's button) would skip that page before it was seen.
    if (!phase_.isTutorial() || pageTransition_) return;
    const int next = rawValue(tutorialPage_) + 1;
    std::optional<TutorialPage> page = tutorialPageFromRawValue(next);
    // There is no page after the last one, so pressing on from it ends the splash.
    if (!page) {
        dismiss();
        return;
    }
    tutorialPage_ = *page;
    phase_ = SplashPhase::tutorialPage(*page);
    const bool animated = !reduced();
    if (animated) beginPageTransition();
    changed(animated);
    writePhaseDiagnostic(phase_);
    announce(title(*page));
}

// While pageTransition_ is set, nextTutorialPage() ignores presses; the step clears it when the
// slide is over. An earlier transition is cancelled first, because its end would otherwise clear
// the newer one too soon.
void SplashViewModel::beginPageTransition() {
    if (pageTransition_) pageTransition_->cancel();
    pageTransition_ =
        after(kPageTransitionSeconds, [](SplashViewModel& model) { model.pageTransition_.reset(); });
}

void SplashViewModel::dismiss() {
    // Once on its way out, a second press (Skip, Get Started) or the automatic dismissal neither
    // records nor announces again, nor starts a second fly-away.
    if (phase_.kind == SplashPhase::Kind::dismissing) return;
    // Drops the pending end of a slide, which has no meaning once the splash is closing.
    if (pageTransition_) {
        pageTransition_->cancel();
        pageTransition_.reset();
    }
    if (services_.markOnboardingCompleted) services_.markOnboardingCompleted();
    announce(Localizer::text("splash.announce.closingSetup", "Closing setup"));
    phase_ = {SplashPhase::Kind::dismissing};
    if (reduced()) {
        changed(false);
        // Not scaled: the window simply goes a moment after the view has faded.
        after(0.1, [](SplashViewModel& model) {
            if (model.services_.window) model.services_.window->closeAndRelease();
        });
        return;
    }
    changed(true);
    if (services_.window) services_.window->animateToMenuBarIcon();
}

void SplashViewModel::restartApp() {
    if (services_.restart) services_.restart();
}

void SplashViewModel::startPolling() {
    // Clears any earlier run first, so calling this twice still leaves a single chain of ticks.
    stopPolling();
    startRestartTimer();
    polling_ = true;
    schedulePollTick();
    observingActivation_ = true;
}

// Each tick arms its successor before doing its own work. If pollTick() gets a granted answer
// straight away, the stopPolling() it calls then cancels that successor too.
void SplashViewModel::schedulePollTick() {
    pollTimer_ = after(1.0, [](SplashViewModel& model) {
        if (!model.polling_) return;
        model.schedulePollTick();
        model.pollTick();
    });
}

void SplashViewModel::pollTick() {
    // Keeps checks from overlapping. If the check begun at second 1 takes 2.5 s, the ticks at 2
    // and 3 do nothing and the one at 4 asks again.
    if (isCheckingPermission_ || !services_.checkGranted) return;
    isCheckingPermission_ = true;
    std::weak_ptr<SplashViewModel*> weak = self_;
    services_.checkGranted([weak](bool granted) {
        auto alive = weak.lock();
        if (!alive) return;
        SplashViewModel& self = **alive;
        if (granted) {
            self.stopPolling();
            self.completeAndDismiss();
        }
        self.isCheckingPermission_ = false;
    });
}

// Acts only between startPolling() and stopPolling(). It shares the busy flag with the poll ticks,
// so ticks are skipped until the probes started here have answered.
void SplashViewModel::applicationDidBecomeActive() {
    if (!observingActivation_ || isCheckingPermission_) return;
    if (services_.window && services_.window->exists()) services_.window->bringForward();
    auto hasDisplay = [this] { return services_.hasCachedDisplay && services_.hasCachedDisplay(); };
    if (hasDisplay() || !services_.detectScreenRecording) return;
    isCheckingPermission_ = true;
    std::weak_ptr<SplashViewModel*> weak = self_;
    // Up to two capture probes 1.5 s apart; they only refresh the cached display, a poll tick
    // is what leads on to "ready".
    services_.detectScreenRecording([weak] {
        auto alive = weak.lock();
        if (!alive) return;
        SplashViewModel& self = **alive;
        // The first probe found a display, so the second is not needed and polling may resume.
        if (self.services_.hasCachedDisplay && self.services_.hasCachedDisplay()) {
            self.isCheckingPermission_ = false;
            return;
        }
        self.after(1.5, [](SplashViewModel& model) {
            std::weak_ptr<SplashViewModel*> again = model.self_;
            model.services_.detectScreenRecording([again] {
                if (auto still = again.lock()) (*still)->isCheckingPermission_ = false;
            });
        });
    });
}

// Ends ticks, the restart timer and the activation handling together. A check already under way is
// not recalled, and its answer still arrives.
void SplashViewModel::stopPolling() {
    polling_ = false;
    pollTimer_.cancel();
    pollTimer_ = {};
    restartTimer_.cancel();
    restartTimer_ = {};
    observingActivation_ = false;
}

void SplashViewModel::startRestartTimer() {
    restartTimer_.cancel();
    // The restart hint is offered only in sandboxed or interface-test runs, after 8 s or 2 s;
    // elsewhere the timer stays unset.
    if (!(services_.uiTesting || (services_.isSandboxed && services_.isSandboxed()))) return;
    restartTimer_ = after(services_.uiTesting ? 2.0 : 8.0, [](SplashViewModel& model) {
        model.showRestartButton_ = true;
        model.statusText_ = restartStatus();
        model.changed(true);
    });
}

void SplashViewModel::writePhaseDiagnostic(const SplashPhase& phase) {
    if (!services_.uiTesting || !services_.writePhase) return;
    const std::string label = phaseLabel(phase);
    if (!label.empty()) services_.writePhase(label);
}

void SplashViewModel::announce(const std::string& text) {
    if (services_.announcer) services_.announcer->announce(text, AnnouncementPriority::medium);
}

void SplashViewModel::changed(bool animated) {
    if (observer_) observer_(animated);
}

bool SplashViewModel::reduced() const {
    // Without the service, full motion is assumed.
    return services_.reducedMotion && services_.reducedMotion();
}

double SplashViewModel::scaled(double seconds) const {
    return services_.uiTesting ? seconds * kUITestingScale : seconds;
}

// Runs a step later unless the model has gone or the returned task is cancelled. The executor is
// used without a check, so unlike the optional services it must be set.
ScheduledTask SplashViewModel::after(double seconds, std::function<void(SplashViewModel&)> step) {
    std::weak_ptr<SplashViewModel*> weak = self_;
    return services_.executor->postAfter(seconds, [weak, step = std::move(step)] {
        if (auto alive = weak.lock()) step(**alive);
    });
}

} // namespace movlark
