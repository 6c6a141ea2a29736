#pragma once

#include "Permissions/TutorialPage.hpp"
#include "Concurrency/MainExecutor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

class Announcer;

// The phase of the first-run splash; only `tutorial` carries a page.
struct SplashPhase {
    enum class Kind { tutorial, appearing, checkingScreenRecording, needsPermission, ready, dismissing };
    Kind kind = Kind::appearing;
    TutorialPage page = TutorialPage::hotkey;

    static SplashPhase tutorialPage(TutorialPage page) { return {Kind::tutorial, page}; }
    bool isTutorial() const { return kind == Kind::tutorial; }
    bool operator==(const SplashPhase& other) const {
        return kind == other.kind && (kind != Kind::tutorial || page == other.page);
    }
};

// The splash window as the model sees it. Main thread.
class SplashWindowPort {
public:
    virtual ~SplashWindowPort() = default;
    virtual bool exists() = 0;
    // Makes the window key, brings it to the front and activates the application.
    virtual void bringForward() = 0;
    // Grows the window to the tutorial's 400 points, top edge and width kept, animated.
    virtual void growToTutorialHeight() = 0;
    // The fly-away into the tray icon; ends with the window closed and the holder released.
    virtual void animateToMenuBarIcon() = 0;
    // Closes the window at once, forgets it and releases the splash holder.
    virtual void closeAndRelease() = 0;
};

// The state of the first-run splash and tutorial, and the steps between its phases. Toolkit-free:
// time comes from the executor's delayed work, the permission tests run elsewhere and answer on
// the main thread, and the window is reached through a port. Main thread only.
class SplashViewModel {
public:
    struct Services {
        MainExecutor* executor = nullptr;
        Announcer* announcer = nullptr;
        SplashWindowPort* window = nullptr;
        // The combined permission check, run off the main thread; `done` is called on the main
        // thread with its answer.
        std::function<void(std::function<void(bool granted)> done)> checkGranted;
        // The capture probe (it refreshes the cached display), run off the main thread; `done` on
        // the main thread.
        std::function<void(std::function<void()> done)> detectScreenRecording;
        std::function<bool()> hasCachedDisplay;
        std::function<bool()> isSandboxed;
        std::function<bool()> hasCompletedOnboarding;
        std::function<void()> markOnboardingCompleted;
        // Asked afresh at each animated step.
        std::function<bool()> reducedMotion;
        // Writes the phase label for interface tests; called only under "--uitesting".
        std::function<void(std::string_view label)> writePhase;
        // Starts a new instance and quits this one (only when it started).
        std::function<bool()> restart;
        bool uiTesting = false;
    };

    // What changed, for the view: `animated` says whether the change should be animated.
    using ChangeObserver = std::function<void(bool animated)>;

    explicit SplashViewModel(Services services);
    ~SplashViewModel();
    SplashViewModel(const SplashViewModel&) = delete;
    SplashViewModel& operator=(const SplashViewModel&) = delete;

    void setChangeObserver(ChangeObserver observer);

    const SplashPhase& phase() const { return phase_; }
    double ringProgress() const { return ringProgress_; }
    const std::string& statusText() const { return statusText_; }
    bool showTitle() const { return showTitle_; }
    bool showCheckmark() const { return showCheckmark_; }
    bool showRestartButton() const { return showRestartButton_; }
    TutorialPage tutorialPage() const { return tutorialPage_; }
    // True from a page change made with motion (the tutorial's entrance included) until the
    // slide has had its time; presses of the tutorial's forward buttons meanwhile are dropped.
    bool isPageTransitionRunning() const { return pageTransition_.has_value(); }
    bool isPolling() const { return polling_; }
    bool isCheckingPermission() const { return isCheckingPermission_; }

    // The view calls it each time it comes on screen.
    void startSequence();
    // The view calls it when it leaves the screen; also used inside.
    void stopPolling();
    void nextTutorialPage();
    void dismiss();
    void restartApp();
    // The application became active (for example back from the desktop's settings).
    void applicationDidBecomeActive();

    // The diagnostic label of a phase; empty for `appearing` and `dismissing`.
    static std::string phaseLabel(const SplashPhase& phase);
    // Delays marked as scaled shrink to a twentieth under "--uitesting".
    static constexpr double kUITestingScale = 0.05;
    // How long a page takes to slide in, the same as the model's animated page change. An
    // animation length, so "--uitesting" does not shorten it.
    static constexpr double kPageTransitionSeconds = 0.3;

private:
    void checkScreenRecording();
    void completeAndDismiss();
    void startTutorial();
    void startPolling();
    void schedulePollTick();
    void pollTick();
    void startRestartTimer();
    void beginPageTransition();
    void writePhaseDiagnostic(const SplashPhase& phase);
    void announce(const std::string& text);
    void changed(bool animated);
    bool reduced() const;
    double scaled(double seconds) const;
    // Runs `step` after `seconds` unless the model is gone by then.
    ScheduledTask after(double seconds, std::function<void(SplashViewModel&)> step);

    Services services_;
    ChangeObserver observer_;
    std::shared_ptr<SplashViewModel*> self_;

    SplashPhase phase_;
    double ringProgress_ = 0;
    std::string statusText_;
    bool showTitle_ = false;
    bool showCheckmark_ = false;
    bool showRestartButton_ = false;
    TutorialPage tutorialPage_ = TutorialPage::hotkey;
    std::optional<ScheduledTask> pageTransition_;

    bool polling_ = false;
    ScheduledTask pollTimer_;
    ScheduledTask restartTimer_;
    bool observingActivation_ = false;
    bool isCheckingPermission_ = false;
};

} // namespace movlark
