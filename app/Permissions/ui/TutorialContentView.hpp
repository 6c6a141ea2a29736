#pragma once

#include "Permissions/TutorialPage.hpp"

#include <QWidget>

#include <optional>
#include <string_view>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace movlark {

class SplashViewModel;

// The tutorial page inside the splash's 280 × 400 panel: the page's symbol, title and caption,
// the control-bar miniature on the last page, the page dots and the navigation buttons (real
// QPushButtons named "tutorialSkipButton", "tutorialNextButton", "tutorialGetStartedButton", so
// the accessibility bus shows them). What it shows comes from the model; refresh() follows it.
//
// An animated page change slides the new page's symbol, title and caption in from the trailing
// edge while the old ones leave toward the leading edge, both fading, over the model's slide
// time; the miniature fades and grows in from 0.9, and the page dots change their fill over
// 0.2 s. Without animation (reduced motion) everything changes at once.
class TutorialContentView : public QWidget {
public:
    TutorialContentView(SplashViewModel& model, QWidget* parent = nullptr);

    void refresh(bool animated);
    // Whether a page slide is being drawn (for tests and screenshots).
    bool isSliding() const;

    // The caption's strong runs white, the rest white at 0.6, as escaped rich text.
    static QString captionRichText(std::string_view markdown);

private:
    class SlideOverlay;

    void startSlide(const QPixmap& leaving, const QRect& leavingRect);
    void finishSlide();

    SplashViewModel& model_;
    std::optional<TutorialPage> shownPage_;
    QWidget* page_ = nullptr; // symbol, title and caption: what slides
    QGraphicsOpacityEffect* pageOpacity_ = nullptr;
    SlideOverlay* overlay_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    QVariantAnimation* mockupAppearance_ = nullptr;
    QVariantAnimation* dotsChange_ = nullptr;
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
