/*
 * Keeps at most one splash window in a static state and handles its life from show() to
 * closeHeldWindow(). show() builds the window with the services from makeServices(), through which
 * the model reaches permissions, restart and, by way of WindowPort, this controller. Permission
 * probes run on a work queue and hand their results back through the main executor. The
 * AppPresentation holder is retained when a window is created with none held before, and released
 * when the splash closes.
 */
#include "Permissions/ui/SplashWindowController.hpp"

#include "Accessibility/Announcer.hpp"
#include "Shell/AppPresentation.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/RestartHandOff.hpp"
#include "Permissions/SplashPhaseFile.hpp"
#include "Permissions/SplashViewModel.hpp"
#include "Shell/BackgroundQueue.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Permissions/ui/SplashView.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Settings/SettingsManager.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <array>
#include <memory>

namespace movlark {

namespace {

// The window opens as a 280 by 280 square, 60 pixels below the top of the usable screen area, and
// grows to a height of 400 for the tutorial.
constexpr int kSide = 280;
constexpr int kTutorialHeight = 400;
constexpr int kBelowTop = 60;

// The frameless, translucent splash window. It owns the model; the view draws it. Dragging the
// background moves the window.
class SplashWindow : public QWidget {
public:
    // model_ is set up in the initializer list, so it exists by the time the view is given a
    // reference to it.
    explicit SplashWindow(SplashViewModel::Services services)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), model_(std::move(services)) {
        setObjectName("splashWindow");
        setWindowTitle("Movlark");
        setAttribute(Qt::WA_TranslucentBackground);
        // close() therefore only hides the window. The object lives on until the controller calls
        // deleteLater(), and a window closed from outside stays in the state for show() to
        // replace.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new SplashView(model_, this);
        layout->addWidget(view_, 0, 0);
        // The width never changes, whatever the tutorial's text would like.
        setFixedWidth(kSide);
        // The height is left free, unlike the width, so that the tutorial can enlarge it.
        resize(kSide, kSide);
    }

    // The view goes first: it holds on to the model.
    ~SplashWindow() override { delete view_; }

    SplashViewModel& model() { return model_; }

protected:
    // Remembers where inside the window the press fell. A press at (500, 300) on a window at (400,
    // 200) gives the offset (100, 100); when the pointer reaches (520, 310), the window moves to
    // (420, 210).
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) dragOffset_ = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
    }

private:
    SplashViewModel model_;
    SplashView* view_ = nullptr;
    QPoint dragOffset_;
};

// The QPointers turn null by themselves when their object is deleted, so a finished fly-away or a
// destroyed window leaves no dangling pointer. The connection is kept so that it can be cut before
// the window is actually deleted.
struct ControllerState {
    QPointer<SplashWindow> window;
    SplashWindowController::TrayGeometry trayGeometry;
    QPointer<QParallelAnimationGroup> flyAway;
    QMetaObject::Connection activation;
};

ControllerState& state() {
    static ControllerState instance;
    return instance;
}

// The permission tests block (an X round trip, a D-Bus call): they run here, off the GUI thread.
// The application's queue, which ends with the event loop before anything a probe reaches. A
// window shown without the application (its own tests) gets a queue of its own.
WorkQueue& probeQueue() {
    if (WorkQueue* queue = BackgroundQueue::application()) return *queue;
    static WorkQueue standalone(1, "splash probe queue");
    return standalone;
}

// The window as the model sees it.
class WindowPort : public SplashWindowPort {
public:
    // The port stores no window of its own; each call looks up the one held at that moment, and
    // the model may ask when there is none.
    bool exists() override { return SplashWindowController::window() != nullptr; }
    void bringForward() override { SplashWindowController::bringForward(); }
    void growToTutorialHeight() override {
        QWidget* window = SplashWindowController::window();
        if (!window) return;
        const QRect from = window->geometry();
        // Qt's y runs down, so keeping the top edge keeps y.
        const QRect to(from.x(), from.y(), from.width(), kTutorialHeight);
        // The animation is a child of the window and goes with it if the splash closes halfway. A
        // window at (500, 60) ends as 280 by 400, still at (500, 60).
        auto* animation = new QPropertyAnimation(window, "geometry", window);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    void animateToMenuBarIcon() override { SplashWindowController::animateToMenuBarIcon(); }
    void closeAndRelease() override { SplashWindowController::closeWithoutAnimation(); }
};

WindowPort& windowPort() {
    // Static, because the services keep a pointer to the port and it has to outlast each window
    // and model.
    static WindowPort port;
    return port;
}

bool uiTesting() {
    return QCoreApplication::arguments().contains("--uitesting");
}

SplashViewModel::Services makeServices() {
    SplashViewModel::Services services;
    MainExecutor& executor = QtMainExecutor::shared();
    services.executor = &executor;
    services.announcer = &Announcer::shared();
    services.window = &windowPort();
    // Two hops: the probe runs on the queue, and done is posted back to the main executor, so the
    // model gets its answer there and not on the queue's thread.
    services.checkGranted = [&executor](std::function<void(bool)> done) {
        probeQueue().post([&executor, done = std::move(done)] {
            const bool granted = PermissionManager::isScreenRecordingGranted();
            executor.post([done, granted] { done(granted); });
        });
    };
    // The same route without a result: done is posted once the detection call has returned.
    services.detectScreenRecording = [&executor](std::function<void()> done) {
        probeQueue().post([&executor, done = std::move(done)] {
            PermissionManager::detectScreenRecordingAsync();
            executor.post(done);
        });
    };
    services.hasCachedDisplay = [] { return PermissionManager::cachedDisplay().has_value(); };
    services.isSandboxed = [] { return PermissionManager::isSandboxed(); };
    services.hasCompletedOnboarding = [] { return PermissionManager::hasCompletedOnboarding(); };
    services.markOnboardingCompleted = [] { PermissionManager::markOnboardingCompleted(); };
    services.reducedMotion = [] { return !MotionPreference::shouldAnimate(); };
    services.writePhase = [](std::string_view label) { SplashPhaseFile::write(label); };
    services.restart = [] { return RestartHandOff::restart(); };
    // A plain value fixed when the services are made, whereas reducedMotion above is asked anew on
    // each call.
    services.uiTesting = uiTesting();
    return services;
}

// Closes and deletes the window held now, forgets it and releases the splash holder (always).
void closeHeldWindow() {
    ControllerState& s = state();
    QObject::disconnect(s.activation);
    if (SplashWindow* window = s.window.data()) {
        s.window = nullptr;
        window->close();
        window->deleteLater();
    }
    AppPresentation::release(AppPresentation::Holder::splash);
}

} // namespace

// The provider is asked at the start of each fly-away, so it can report a tray icon that appears
// or moves later. With no provider the fallback point is used.
void SplashWindowController::setTrayGeometryProvider(TrayGeometry provider) {
    state().trayGeometry = std::move(provider);
}

QWidget* SplashWindowController::window() {
    return state().window.data();
}

void SplashWindowController::bringForward() {
    QWidget* window = SplashWindowController::window();
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
}

void SplashWindowController::show() {
    ControllerState& s = state();
    // A visible splash keeps its model and its progress; it is just brought to the front.
    if (s.window && s.window->isVisible()) {
        bringForward();
        return;
    }
    // An earlier window that is no longer visible is replaced.
    if (SplashWindow* old = s.window.data()) {
        // The holder retained for the old window carries over to the new one. That is why this
        // branch neither releases nor retains, and only the other one, with no window held,
        // retains.
        s.window = nullptr;
        QObject::disconnect(s.activation);
        old->close();
        old->deleteLater();
    } else {
        AppPresentation::retain(AppPresentation::Holder::splash);
    }
    auto* window = new SplashWindow(makeServices());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out the desktop's panels. With an area of 1920 by 1080 at (0,
        // 0) the window goes to x = (1920 - 280) / 2 = 820 and y = 60.
        const QRect area = screen->availableGeometry();
        // QRect::center() rounds down for even widths, which would sit the window a pixel left.
        window->move(area.x() + (area.width() - kSide) / 2, area.top() + kBelowTop);
    } else {
        window->move(QPoint(0, 0));
    }
    window->setAccessibleName("Movlark");
    // Has to come before show() below: showing starts the model's sequence, and the port finds the
    // window through this pointer.
    s.window = window;
    // Passing the window as context ends the connection when it is destroyed. The stored handle
    // lets it be cut earlier, since deleteLater() leaves a closed window alive for a while.
    s.activation = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window,
                                    [window](Qt::ApplicationState applicationState) {
                                        if (applicationState == Qt::ApplicationActive)
                                            window->model().applicationDidBecomeActive();
                                    });
    window->show();
    window->raise();
    window->activateWindow();
}

void SplashWindowController::nudge() {
    QWidget* window = SplashWindowController::window();
    if (!window) return;
    bringForward();
    Announcer::shared().announce(
        Localizer::text("splash.announce.permissionNeeded", "Grant screen recording permission first"),
        AnnouncementPriority::high);
    // With reduced motion the hint is still spoken and the window still comes forward; only the
    // shake is left out.
    if (!MotionPreference::shouldAnimate()) return;
    // Each offset counts from the original position, not from the previous step: a window at x =
    // 820 goes to 830, 810, 826, 814, 822, 818 and back to 820. The steps are 40 ms apart, so the
    // last comes after 240 ms.
    static constexpr std::array<int, 7> kOffsets = {10, -10, 6, -6, 2, -2, 0};
    const QPoint origin = window->pos();
    for (std::size_t i = 0; i < kOffsets.size(); ++i) {
        // With the window as context, steps still pending are dropped if it is deleted during the
        // shake.
        QTimer::singleShot(static_cast<int>(i * 40), window, [window, origin, offset = kOffsets[i]] {
            window->move(origin.x() + offset, origin.y());
        });
    }
}

void SplashWindowController::animateToMenuBarIcon() {
    ControllerState& s = state();
    SplashWindow* window = s.window.data();
    if (!window) {
        // The holder is released even without a window, so a dismissal does not leave it retained.
        AppPresentation::release(AppPresentation::Holder::splash);
        return;
    }
    if (!MotionPreference::shouldAnimate()) {
        closeHeldWindow();
        return;
    }
    if (s.flyAway) return; // already on its way
    std::optional<QPoint> target;
    if (s.trayGeometry) {
        // A missing or invalid rectangle leaves the target empty and leads to the fallback below.
        if (std::optional<QRect> tray = s.trayGeometry(); tray && tray->isValid()) target = tray->center();
    }
    if (!target) {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) {
            closeHeldWindow();
            return;
        }
        // QRect::right() is one less than the true edge, hence the + 1. On a 1920 wide screen at
        // (0, 0) the target is (1919 + 1 - 100, 12) = (1820, 12).
        const QRect frame = screen->geometry();
        target = QPoint(frame.right() + 1 - 100, frame.top() + 12);
    }
    const QRect from = window->geometry();
    // An 8 by 8 square around the target: (1820, 12) gives a top left corner of (1816, 8).
    const QRect to(*target - QPoint(4, 4), QSize(8, 8));
    // Without a compositor the opacity has no visible effect; the shrinking still shows.
    auto* group = new QParallelAnimationGroup(window);
    auto* geometry = new QPropertyAnimation(window, "geometry", group);
    geometry->setDuration(500);
    geometry->setEasingCurve(QEasingCurve::InQuad);
    geometry->setStartValue(from);
    geometry->setEndValue(to);
    auto* opacity = new QPropertyAnimation(window, "windowOpacity", group);
    opacity->setDuration(500);
    opacity->setEasingCurve(QEasingCurve::InQuad);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    group->addAnimation(geometry);
    group->addAnimation(opacity);
    // The fixed width also set a minimum of 280, which would stop the window from shrinking any
    // narrower.
    window->setMinimumSize(1, 1);
    QObject::connect(group, &QAbstractAnimation::finished, window, [window, from] {
        // Hidden first, so that restoring the size and the opacity does not flash the full window
        // on screen.
        window->hide();
        window->setGeometry(from);
        window->setWindowOpacity(1.0);
        // Acts on whatever window is held by now.
        closeHeldWindow();
    });
    // Marks the flight as under way, so a second call returns early. Once the group has stopped it
    // is deleted and this pointer becomes null again.
    s.flyAway = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashWindowController::closeWithoutAnimation() {
    closeHeldWindow();
}

} // namespace movlark
