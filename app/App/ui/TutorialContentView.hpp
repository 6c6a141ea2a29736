#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace movlark {

class SplashViewModel;

// The tutorial page inside the splash's 280 × 400 panel: the page's symbol, title and caption,
// the control-bar miniature on the last page, the page dots and the navigation buttons (real
// QPushButtons named "tutorialSkipButton", "tutorialNextButton", "tutorialGetStartedButton", so
// the accessibility bus shows them). No state of its own: refresh() redraws from the model.
class TutorialContentView : public QWidget {
public:
    TutorialContentView(SplashViewModel& model, QWidget* parent = nullptr);

    void refresh();

    // The caption's strong runs white, the rest white at 0.6, as escaped rich text.
    static QString captionRichText(std::string_view markdown);

private:
    SplashViewModel& model_;
    QWidget* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* caption_ = nullptr;
    QWidget* mockup_ = nullptr;
    QWidget* dots_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* getStarted_ = nullptr;
};

} // namespace movlark
