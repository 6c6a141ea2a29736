#pragma once

#include <QWidget>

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
    bool grantWasVisible_ = false;
    double ringTarget_ = 0;
    double badgeTarget_ = 0;
};

} // namespace movlark
