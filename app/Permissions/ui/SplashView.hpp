#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace movlark {

class SplashViewModel;
class TutorialContentView;

// The root view of the first-run splash window: a dark rounded panel drawn with QPainter, the
// progress ring around the application icon with its checkmark badge, the title, the permission
// and restart buttons (real QPushButtons named "grantAccessButton" and "restartAppButton"), the
// status line, and in the tutorial phases the tutorial view. Everything shown comes from the
// model; refresh() follows its changes. Coming on screen starts the model's sequence, leaving it
// stops the polling.
//
// Animated changes: the splash column and the tutorial cross-fade over 0.3 s when the phase
// enters or leaves the tutorial, and the whole view fades out over 0.4 s when the splash is
// dismissed; with reduced motion both happen at once.
class SplashView : public QWidget {
public:
    SplashView(SplashViewModel& model, QWidget* parent = nullptr);
    ~SplashView() override;

    void refresh(bool animated);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Ring;

    void switchContent(bool tutorial, bool animate);
    void settleContent();

    SplashViewModel& model_;
    QWidget* column_ = nullptr;
    Ring* ring_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* grant_ = nullptr;
    QPushButton* restart_ = nullptr;
    QLabel* status_ = nullptr;
    TutorialContentView* tutorial_ = nullptr;
    QVariantAnimation* ringAnimation_ = nullptr;
    QVariantAnimation* badgeAnimation_ = nullptr;
    QGraphicsOpacityEffect* columnOpacity_ = nullptr;
    QGraphicsOpacityEffect* tutorialOpacity_ = nullptr;
    QGraphicsOpacityEffect* viewOpacity_ = nullptr;
    QVariantAnimation* contentFade_ = nullptr;
    QVariantAnimation* dismissFade_ = nullptr;
    bool showingTutorial_ = false;
    bool dismissed_ = false;
    bool grantWasVisible_ = false;
    double ringTarget_ = 0;
    double badgeTarget_ = 0;
};

} // namespace movlark
