/*
 * Builds the splash's widgets once and from then on brings them in line with the model in a single
 * method, refresh(). The model calls it through the observer set at the end of the constructor;
 * refresh() compares the model's state with what it applied last and animates or directly sets
 * what differs. The animations feed their values to the ring and to three opacity effects. Input
 * runs the other way: show and hide events and the restart button reach the model, the grant
 * button PermissionManager. The model is held by reference and must outlive the view.
 */
#include "Permissions/ui/SplashView.hpp"

#include "Accessibility/SystemSettings.hpp"
#include "Shell/Localizer.hpp"
#include "Permissions/SplashViewModel.hpp"
#include "Permissions/ui/SplashGlyphs.hpp"
#include "Permissions/ui/TutorialContentView.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/ui/QtText.hpp"

#include <QApplication>
#include <QConicalGradient>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace movlark {

namespace {

// The fill replaces %1. With "border: none" the button loses its native frame, so the :focus rule
// draws a white one to show where the keyboard focus is.
QString buttonStyle(const char* fill) {
    return QString("QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
                   "padding: 3px 12px; } QPushButton:focus { border: 1px solid white; }")
        .arg(fill);
}

} // namespace

// The 80 × 80 ring around the 56 × 56 icon, with the checkmark badge over its bottom trailing
// corner. One accessibility element: "Setup progress", "N percent".
class SplashView::Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setObjectName("splashProgress");
        // The ring takes up 80 of these 88 pixels. The other 8, at the right and the bottom, leave
        // room for the badge, which hangs over the ring's edge and briefly grows past its full
        // size.
        setFixedSize(88, 88);
        setAccessibleName(qs(Localizer::text("splash.accessibility.setupProgress", "Setup progress")));
        setProgress(0);
    }

    // Takes a fraction of a full turn, with 1 as the closed ring. The ring animation calls this at
    // each step, so the spoken percentage follows the arc as drawn, not the value it is heading
    // for.
    void setProgress(double progress) {
        progress_ = progress;
        // Truncated toward zero: 0.999 reads 99.
        const auto percent = static_cast<long long>(std::trunc(progress * 100));
        setAccessibleDescription(QString::number(percent) + " percent");
        update();
    }
    double progress() const { return progress_; }
    // 0 means no badge and 1 full size. Values slightly above 1 arrive while the badge pops in and
    // are drawn as they come.
    void setBadgeScale(double scale) {
        badgeScale_ = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 3 pixel pen is centred on this rectangle's edge, so the inset of 1.5 makes the
        // stroke cover exactly 0 to 80. The centre lies at (40, 40).
        const QRectF ring(1.5, 1.5, 77, 77);
        // At zero nothing is drawn, not even a pale track. At 0.5 the span is 0.5 * 360 * 16 =
        // 2880 sixteenths of a degree, half a turn.
        if (progress_ > 0) {
            // The gradient starts at the top, where the arc starts too. Its first and last colours
            // are the same, so a closed ring shows no seam there.
            QConicalGradient gradient(ring.center(), 90);
            gradient.setColorAt(0, QColor(10, 132, 255));
            gradient.setColorAt(0.5, QColor(175, 82, 222));
            gradient.setColorAt(1, QColor(10, 132, 255));
            QPen pen(QBrush(gradient), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            painter.setPen(pen);
            // From the top, clockwise (Qt's angles run counter-clockwise, in sixteenths).
            painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(progress_ * 360 * 16)));
        }
        // 40 - 28 = 12, so the icon runs from 12 to 68 on both axes.
        const QRectF iconBox(ring.center().x() - 28, ring.center().y() - 28, 56, 56);
        QPainterPath clip;
        clip.addRoundedRect(iconBox, 12, 12);
        // The clip rounds the icon's corners. It has to be undone before the badge is drawn, since
        // the badge reaches outside the icon box and would be cut off.
        painter.save();
        painter.setClipPath(clip);
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&painter, iconBox.toRect());
        } else {
            // Without an application icon a rounded tile in the ring's colours takes its place.
            QLinearGradient fill(iconBox.topLeft(), iconBox.bottomRight());
            fill.setColorAt(0, QColor(10, 132, 255));
            fill.setColorAt(1, QColor(175, 82, 222));
            painter.fillPath(clip, fill);
        }
        painter.restore();
        if (badgeScale_ > 0.001) {
            // The centre is at 78.5 + 4 - 13 = 69.5 on both axes. The 28 pixel glyph then ends at
            // 83.5, or near 85 when the pop-in overshoots by about a tenth, still inside the
            // widget's 88.
            const QPointF centre(ring.right() + 4 - 13, ring.bottom() + 4 - 13);
            painter.save();
            // Moving the origin to the badge's centre before scaling makes it grow about its own
            // middle; the shapes below are laid out around (0, 0) for that reason.
            painter.translate(centre);
            painter.scale(badgeScale_, badgeScale_);
            // The scale may pass 1 during the overshoot, but an opacity has to stay between 0 and
            // 1.
            painter.setOpacity(std::clamp(badgeScale_, 0.0, 1.0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(-13, -13, 26, 26));
            SplashGlyphs::paint(painter, "checkmark.circle.fill", QRectF(-14, -14, 28, 28),
                                QColor(48, 209, 88));
            painter.restore();
        }
    }

private:
    double progress_ = 0;
    double badgeScale_ = 0;
};

// The order matters: refresh(), called last, uses the widgets, animations and effects created
// before it. Those objects belong to their Qt parents, so the destructor does not delete them.
SplashView::SplashView(SplashViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("splashView");
    // Keeps Qt from filling the background, so the area outside the panel's rounded corners stays
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    column_ = new QWidget(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setSpacing(16);
    layout->addStretch(1);
    ring_ = new Ring(column_);
    layout->addWidget(ring_, 0, Qt::AlignHCenter);

    const QString titleText = qs(Localizer::text("Movlark", "Movlark"));
    title_ = new QLabel(titleText, column_);
    title_->setObjectName("splashTitle");
    title_->setAccessibleName(titleText);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(17);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setStyleSheet("color: white;");
    layout->addWidget(title_, 0, Qt::AlignHCenter);

    const QString grantText = qs(Localizer::text("splash.button.grantAccess", "Continue"));
    grant_ = new QPushButton(grantText, column_);
    grant_->setObjectName("grantAccessButton");
    grant_->setAccessibleName(grantText);
    grant_->setAccessibleDescription(qs(Localizer::text(
        "splash.hint.grantAccess", "Opens the desktop's settings to enable screen recording")));
    grant_->setStyleSheet(buttonStyle("#0a84ff"));
    layout->addWidget(grant_, 0, Qt::AlignHCenter);

    const QString restartText = qs(Localizer::text("splash.button.restartApp", "Restart Movlark"));
    restart_ = new QPushButton(restartText, column_);
    restart_->setObjectName("restartAppButton");
    restart_->setAccessibleName(restartText);
    restart_->setStyleSheet(buttonStyle("#ff9f0a"));
    layout->addWidget(restart_, 0, Qt::AlignHCenter);

    status_ = new QLabel(column_);
    status_->setObjectName("splashStatus");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignHCenter);
    QFont statusFont = status_->font();
    statusFont.setPointSizeF(11);
    status_->setFont(statusFont);
    layout->addWidget(status_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    tutorial_ = new TutorialContentView(model_, this);
    // Both fill the panel; only one is visible at a time.
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(column_, 0, 0);
    stack->addWidget(tutorial_, 0, 0);

    for (QPushButton* button : {grant_, restart_}) {
        QFont small = button->font();
        small.setPointSizeF(11);
        button->setFont(small);
    }
    connect(grant_, &QPushButton::clicked, this, [this] {
        // A press that lands just as the permission arrived does nothing.
        if (model_.phase().kind == SplashPhase::Kind::needsPermission)
            PermissionManager::openScreenRecordingSettings();
    });
    connect(restart_, &QPushButton::clicked, this, [this] { model_.restartApp(); });

    // The start and end values are missing here because refresh() sets them for each run, from
    // where the ring stands at that moment.
    ringAnimation_ = new QVariantAnimation(this);
    ringAnimation_->setDuration(600);
    ringAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(ringAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { ring_->setProgress(value.toDouble()); });
    badgeAnimation_ = new QVariantAnimation(this);
    badgeAnimation_->setDuration(400);
    // A spring that overshoots a little, as the badge pops in.
    badgeAnimation_->setEasingCurve(QEasingCurve::OutBack);
    connect(badgeAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { ring_->setBadgeScale(value.toDouble()); });

    // Each effect belongs to the widget it is set on. They start disabled so that the widgets
    // paint directly, without the detour through an offscreen picture that an enabled effect
    // takes.
    columnOpacity_ = new QGraphicsOpacityEffect(column_);
    columnOpacity_->setEnabled(false);
    column_->setGraphicsEffect(columnOpacity_);
    tutorialOpacity_ = new QGraphicsOpacityEffect(tutorial_);
    tutorialOpacity_->setEnabled(false);
    tutorial_->setGraphicsEffect(tutorialOpacity_);
    viewOpacity_ = new QGraphicsOpacityEffect(this);
    viewOpacity_->setEnabled(false);
    setGraphicsEffect(viewOpacity_);

    // The same 0.3 s ease-in-out as the model's change into the tutorial.
    contentFade_ = new QVariantAnimation(this);
    contentFade_->setDuration(300);
    contentFade_->setEasingCurve(QEasingCurve::InOutQuad);
    contentFade_->setStartValue(0.0);
    contentFade_->setEndValue(1.0);
    connect(contentFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The value runs from 0 to 1 in both directions; showingTutorial_, changed before the fade
        // starts, tells which side is arriving. At 0.25 on the way into the tutorial, the tutorial
        // has opacity 0.25 and the column 0.75.
        const double in = value.toDouble();
        (showingTutorial_ ? tutorialOpacity_ : columnOpacity_)->setOpacity(in);
        (showingTutorial_ ? columnOpacity_ : tutorialOpacity_)->setOpacity(1 - in);
    });
    connect(contentFade_, &QVariantAnimation::finished, this, [this] { settleContent(); });

    dismissFade_ = new QVariantAnimation(this);
    dismissFade_->setDuration(400);
    dismissFade_->setEasingCurve(QEasingCurve::OutQuad);
    dismissFade_->setStartValue(1.0);
    dismissFade_->setEndValue(0.0);
    // Nothing is connected to the end of this fade: the effect stays on at opacity 0, and the view
    // stays invisible until refresh() finds a phase other than dismissing.
    connect(dismissFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { viewOpacity_->setOpacity(value.toDouble()); });

    // Hides the tutorial at the start. The refresh below would not do it, because switchContent()
    // returns early when the requested content equals showingTutorial_, and both contents would
    // share the grid cell visibly.
    settleContent();
    model_.setChangeObserver([this](bool animated) { refresh(animated); });
    refresh(false);
}

// Puts the contents at rest: one visible, the other hidden, both effects off. It runs when a
// cross-fade ends and for a switch without animation.
void SplashView::settleContent() {
    column_->setVisible(!showingTutorial_);
    tutorial_->setVisible(showingTutorial_);
    columnOpacity_->setEnabled(false);
    tutorialOpacity_->setEnabled(false);
}

void SplashView::switchContent(bool tutorial, bool animate) {
    // Repeated refreshes within the same content end here, which leaves a running cross-fade
    // undisturbed.
    if (tutorial == showingTutorial_) return;
    showingTutorial_ = tutorial;
    // An animation stopped before its end does not emit finished(), so settleContent() is not
    // triggered by this; the code below sets the state itself.
    contentFade_->stop();
    if (!animate) {
        settleContent();
        return;
    }
    // Both are shown while one fades in over the other.
    column_->setVisible(true);
    tutorial_->setVisible(true);
    (tutorial ? tutorialOpacity_ : columnOpacity_)->setOpacity(0);
    (tutorial ? columnOpacity_ : tutorialOpacity_)->setOpacity(1);
    // Both effects stay on until settleContent() runs at the end of the fade.
    columnOpacity_->setEnabled(true);
    tutorialOpacity_->setEnabled(true);
    contentFade_->start();
}

SplashView::~SplashView() {
    // The observer captures this view, and the model lives on after it; a later change would
    // otherwise call into a destroyed object.
    model_.setChangeObserver(nullptr);
}

// Safe to call repeatedly with an unchanged model: the remembered targets and flags keep running
// animations going and the focus where it is. The argument is a request, which reduced motion
// overrides.
void SplashView::refresh(bool animated) {
    const bool reduce = !MotionPreference::shouldAnimate();
    const bool animate = animated && !reduce;
    const SplashPhase phase = model_.phase();
    const bool tutorial = phase.isTutorial();

    // The tutorial draws its page before it fades in, so the fade shows the right page.
    if (tutorial) tutorial_->refresh(animate && showingTutorial_);
    // A dismissed splash fades out as it stands: bringing the first column back would fade one
    // content in under the whole view's fade, nesting the opacity effects.
    const bool dismissing = phase.kind == SplashPhase::Kind::dismissing;
    if (!dismissing) switchContent(tutorial, animate);

    // Acts when the dismissing state flips, so further refreshes during the fade do not restart
    // it. Leaving that state turns the effect off and shows the view at full strength again.
    if (dismissing != dismissed_) {
        dismissed_ = dismissing;
        dismissFade_->stop();
        if (dismissing && animate) {
            viewOpacity_->setOpacity(1);
            viewOpacity_->setEnabled(true);
            dismissFade_->start();
        } else {
            viewOpacity_->setEnabled(false);
        }
    }

    title_->setVisible(model_.showTitle());
    const bool needs = phase.kind == SplashPhase::Kind::needsPermission;
    grant_->setVisible(needs);
    restart_->setVisible(needs && model_.showRestartButton());
    // Focus moves to the button only when the phase begins. Taking it at each refresh would pull a
    // keyboard user back from the restart button.
    if (needs && !grantWasVisible_) grant_->setFocus(Qt::OtherFocusReason);
    grantWasVisible_ = needs;

    const QString status = qs(model_.statusText());
    status_->setText(status);
    status_->setAccessibleName(status);
    status_->setVisible(!status.isEmpty());
    // Becomes an alpha from 0 to 255 in the style sheet: 0.6 gives 153, and 0.9 gives 229 after
    // truncation.
    const double statusOpacity = SystemSettings::increaseContrast() ? 0.9 : 0.6;
    status_->setStyleSheet(
        QString("color: rgba(255,255,255,%1);").arg(static_cast<int>(statusOpacity * 255)));

    const double progress = model_.ringProgress();
    // Compared with the last target, not with the drawn value, so a refresh in the middle of an
    // animation does not restart it.
    if (progress != ringTarget_) {
        ringTarget_ = progress;
        ringAnimation_->stop();
        if (animate) {
            // Starting from the drawn value lets a new target take over halfway without a jump.
            ringAnimation_->setStartValue(ring_->progress());
            ringAnimation_->setEndValue(progress);
            ringAnimation_->start();
        } else {
            ring_->setProgress(progress);
        }
    }
    const double badge = model_.showCheckmark() ? 1.0 : 0.0;
    if (badge != badgeTarget_) {
        badgeTarget_ = badge;
        badgeAnimation_->stop();
        // Only the appearance is animated, from nothing to full size; a badge that goes away
        // vanishes at once.
        if (animate && badge > 0) {
            badgeAnimation_->setStartValue(0.0);
            badgeAnimation_->setEndValue(badge);
            badgeAnimation_->start();
        } else {
            ring_->setBadgeScale(badge);
        }
    }
    // The panel reads the contrast setting while painting, so a repaint is needed for a changed
    // setting to show.
    update();
}

void SplashView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 20, 20);
    // As alpha this is 216 of 255, or 242 with increased contrast.
    const double opacity = SystemSettings::increaseContrast() ? 0.95 : 0.85;
    painter.fillPath(panel, QColor(0, 0, 0, static_cast<int>(opacity * 255)));
}

// Runs for each show event, so a view that was hidden and is shown again calls startSequence()
// again.
void SplashView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.startSequence();
}

void SplashView::hideEvent(QHideEvent* event) {
    model_.stopPolling();
    QWidget::hideEvent(event);
}

} // namespace movlark
