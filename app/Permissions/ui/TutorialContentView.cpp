#include "Permissions/ui/TutorialContentView.hpp"

#include "Permissions/CaptionRuns.hpp"
#include "Shell/Localizer.hpp"
#include "Permissions/SplashViewModel.hpp"
#include "Permissions/ui/SplashGlyphs.hpp"
#include "Shell/ui/QtText.hpp"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace movlark {

namespace {

const char* symbolName(TutorialPage page) {
    switch (page) {
    case TutorialPage::hotkey:
        return "command.square.fill";
    case TutorialPage::selectArea:
        return "rectangle.dashed";
    case TutorialPage::clipboard:
        return "doc.on.clipboard.fill";
    }
    return "command.square.fill";
}

// The page's symbol, 40 points, blue at the top leading corner to purple at the bottom trailing.
// It keeps the page it was given rather than reading the model, so the picture taken of the
// leaving page at a slide still shows that page's symbol.
class PageSymbol : public QWidget {
public:
    explicit PageSymbol(QWidget* parent) : QWidget(parent) {
        setFixedSize(48, 48);
        setAccessibleName({});
    }

    void setPage(TutorialPage page) {
        page_ = page;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(10, 132, 255));
        gradient.setColorAt(1, QColor(175, 82, 222));
        SplashGlyphs::paint(painter, symbolName(page_), QRectF(rect()).adjusted(2, 2, -2, -2),
                            QBrush(gradient));
    }

private:
    TutorialPage page_ = TutorialPage::hotkey;
};

// The drawn miniature of the control bar: a red Stop pill and a blue Save pill. A picture only.
class ControlPanelMockup : public QWidget {
public:
    explicit ControlPanelMockup(QWidget* parent) : QWidget(parent) {
        QFont labelFont = font();
        labelFont.setPointSizeF(11);
        labelFont.setWeight(QFont::Medium);
        setFont(labelFont);
        stop_ = qs(Localizer::text("tutorial.mockup.stop", "Stop"));
        save_ = qs(Localizer::text("tutorial.mockup.save", "Save"));
        const QFontMetrics metrics(labelFont);
        const int height = metrics.height() + 10 + 12;
        setFixedSize(pillWidth(stop_) + pillWidth(save_) + 6 + 20, height);
    }

    // 0: not shown, 1: fully there. In between it fades and grows from 0.9 about its centre.
    void setAppearance(double appearance) {
        appearance_ = std::clamp(appearance, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (appearance_ <= 0) return;
        painter.setOpacity(appearance_);
        const double scale = 0.9 + 0.1 * appearance_;
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(back, QColor(255, 255, 255, 15));
        double x = 10;
        x = pill(painter, x, "stop.fill", stop_, QColor(255, 69, 58)) + 6;
        pill(painter, x, "square.and.arrow.down", save_, QColor(10, 132, 255));
    }

private:
    int pillWidth(const QString& label) const {
        return 10 + 8 + 3 + fontMetrics().horizontalAdvance(label) + 10;
    }

    double pill(QPainter& painter, double x, const char* symbol, const QString& label, const QColor& color) {
        const QRectF box(x, 6, pillWidth(label), height() - 12);
        QPainterPath shape;
        shape.addRoundedRect(box, 5, 5);
        painter.fillPath(shape, QColor(255, 255, 255, 31));
        SplashGlyphs::paint(painter, symbol, QRectF(box.left() + 10, box.center().y() - 4, 8, 8), color);
        painter.setPen(color);
        painter.drawText(QRectF(box.left() + 21, box.top(), box.width() - 31, box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, label);
        return box.right();
    }

    QString stop_, save_;
    double appearance_ = 1;
};

// One dot per page, the current one white; one accessibility element, "Page N of 3".
class PageDots : public QWidget {
public:
    PageDots(SplashViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setFixedSize(3 * 6 + 2 * 6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (TutorialPage page : kAllTutorialPages) {
            auto alpha = [page](std::optional<TutorialPage> current) { return page == current ? 1.0 : 0.3; };
            const double from = from_ ? alpha(from_) : alpha(model_.tutorialPage());
            const double to = alpha(model_.tutorialPage());
            painter.setBrush(
                QColor(255, 255, 255, static_cast<int>(std::lround(255 * (from + (to - from) * progress_)))));
            painter.drawEllipse(QRectF(rawValue(page) * 12, 0, 6, 6));
        }
    }

public:
    // The fills run from those of `from` to those of the model's page as `progress` goes 0 to 1.
    void setChange(std::optional<TutorialPage> from, double progress) {
        from_ = from;
        progress_ = progress;
        update();
    }

private:
    SplashViewModel& model_;
    std::optional<TutorialPage> from_;
    double progress_ = 1;
};

QPushButton* makeButton(const std::string& text, const char* identifier, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(qs(text), parent);
    button->setObjectName(identifier);
    button->setAccessibleName(qs(text));
    QFont small = button->font();
    small.setPointSizeF(11);
    button->setFont(small);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(prominent ? "QPushButton { background: #0a84ff; color: white; border: none; "
                                      "border-radius: 5px; padding: 3px 10px; }"
                                      "QPushButton:focus { border: 1px solid white; }"
                                    : "QPushButton { background: rgba(255,255,255,0.15); color: white; "
                                      "border: none; border-radius: 5px; padding: 3px 10px; }"
                                      "QPushButton:focus { border: 1px solid white; }");
    return button;
}

} // namespace

// A picture of `widget` and its children on a transparent ground: grab() would lay the palette's
// window colour behind them, a light box sliding across the dark panel.
static QPixmap pictureOf(QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap picture(widget->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// Draws the page slide over the view: pictures of the leaving and the arriving symbol, title and
// caption, each where it stood in its own page's layout, moved sideways and faded by the
// animation's progress. Clicks go through to the buttons below.
class TutorialContentView::SlideOverlay : public QWidget {
public:
    explicit SlideOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void start(QPixmap leaving, QRect leavingRect) {
        leaving_ = std::move(leaving);
        leavingRect_ = leavingRect;
        arriving_ = {};
        progress_ = 0;
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }
    void setArriving(QPixmap arriving, QRect arrivingRect) {
        arriving_ = std::move(arriving);
        arrivingRect_ = arrivingRect;
        update();
    }
    void setProgress(double progress) {
        progress_ = progress;
        update();
    }
    void stop() {
        hide();
        leaving_ = {};
        arriving_ = {};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The whole width of the panel: the old page leaves it completely, the new one comes
        // from just outside it.
        const double distance = width();
        painter.setOpacity(1 - progress_);
        painter.drawPixmap(QPointF(leavingRect_.x() - progress_ * distance, leavingRect_.y()), leaving_);
        painter.setOpacity(progress_);
        painter.drawPixmap(QPointF(arrivingRect_.x() + (1 - progress_) * distance, arrivingRect_.y()),
                           arriving_);
    }

private:
    QPixmap leaving_, arriving_;
    QRect leavingRect_, arrivingRect_;
    double progress_ = 0;
};

QString TutorialContentView::captionRichText(std::string_view markdown) {
    QString html;
    for (const CaptionRun& run : parseCaptionRuns(markdown)) {
        const QString text = qs(run.text).toHtmlEscaped();
        html += run.strong ? "<span style=\"color:#ffffff; font-weight:600\">" + text + "</span>"
                           : "<span style=\"color:rgba(255,255,255,153)\">" + text + "</span>";
    }
    return html;
}

TutorialContentView::TutorialContentView(SplashViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("tutorialView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(20);
    column->addStretch(1);

    page_ = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(page_);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(20);
    symbol_ = new PageSymbol(page_);
    pageColumn->addWidget(symbol_, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    title_ = new QLabel(page_);
    title_->setObjectName("tutorialTitle");
    title_->setAlignment(Qt::AlignHCenter);
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(15);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setStyleSheet("color: white;");
    // A title still too long at the smallest size (a shortcut written out, "Shift+Super+6") goes
    // onto a second line; like the caption it fills the column, so it gets the height it needs.
    title_->setWordWrap(true);
    title_->setMaximumWidth(232);
    texts->addWidget(title_);
    caption_ = new QLabel(page_);
    caption_->setObjectName("tutorialCaption");
    caption_->setTextFormat(Qt::RichText);
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignHCenter);
    // 240 points at most, and the panel's insets leave 232. The label fills the column rather
    // than being centred in it: a centred word-wrapped label is given its width-less size hint,
    // which is too short for the longer captions and cuts their last lines off.
    caption_->setMaximumWidth(232);
    QFont captionFont = caption_->font();
    captionFont.setPointSizeF(11);
    caption_->setFont(captionFont);
    texts->addWidget(caption_);
    pageColumn->addLayout(texts);
    column->addWidget(page_);
    pageOpacity_ = new QGraphicsOpacityEffect(page_);
    pageOpacity_->setEnabled(false);
    page_->setGraphicsEffect(pageOpacity_);

    mockup_ = new ControlPanelMockup(this);
    column->addWidget(mockup_, 0, Qt::AlignHCenter);

    dots_ = new PageDots(model_, this);
    dots_->setObjectName("tutorialPageIndicator");
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    skip_ = makeButton(Localizer::text("tutorial.button.skip", "Skip"), "tutorialSkipButton", false, this);
    next_ = makeButton(Localizer::text("tutorial.button.next", "Next"), "tutorialNextButton", true, this);
    getStarted_ = makeButton(Localizer::text("tutorial.button.getStarted", "Get Started"),
                             "tutorialGetStartedButton", true, this);
    buttons->addWidget(skip_);
    buttons->addWidget(next_);
    buttons->addWidget(getStarted_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(skip_, &QPushButton::clicked, this, [this] { model_.dismiss(); });
    connect(next_, &QPushButton::clicked, this, [this] { model_.nextTutorialPage(); });
    connect(getStarted_, &QPushButton::clicked, this, [this] { model_.nextTutorialPage(); });

    overlay_ = new SlideOverlay(this);
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(static_cast<int>(SplashViewModel::kPageTransitionSeconds * 1000));
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    connect(slide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { overlay_->setProgress(value.toDouble()); });
    connect(slide_, &QVariantAnimation::finished, this, [this] { finishSlide(); });

    mockupAppearance_ = new QVariantAnimation(this);
    mockupAppearance_->setDuration(static_cast<int>(SplashViewModel::kPageTransitionSeconds * 1000));
    mockupAppearance_->setEasingCurve(QEasingCurve::InOutQuad);
    mockupAppearance_->setStartValue(0.0);
    mockupAppearance_->setEndValue(1.0);
    connect(mockupAppearance_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        static_cast<ControlPanelMockup*>(mockup_)->setAppearance(value.toDouble());
    });

    dotsChange_ = new QVariantAnimation(this);
    dotsChange_->setDuration(200);
    dotsChange_->setEasingCurve(QEasingCurve::InOutQuad);
    dotsChange_->setStartValue(0.0);
    dotsChange_->setEndValue(1.0);

    refresh(false);
}

bool TutorialContentView::isSliding() const {
    return slide_->state() == QAbstractAnimation::Running;
}

void TutorialContentView::finishSlide() {
    overlay_->stop();
    pageOpacity_->setEnabled(false);
}

void TutorialContentView::startSlide(const QPixmap& leaving, const QRect& leavingRect) {
    // The arriving page is laid out in place and hidden under the overlay until the slide ends,
    // so the layout around it (dots, buttons) is already where it will stay. Its picture is taken
    // once the layout has settled: word-wrapped captions get their height only on the layout's
    // second pass, and a picture taken now would cut the longer caption short.
    overlay_->start(leaving, leavingRect);
    pageOpacity_->setOpacity(0);
    pageOpacity_->setEnabled(true);
    slide_->start();
    QTimer::singleShot(0, this, [this] {
        if (!isSliding()) return;
        if (QLayout* column = layout()) column->activate();
        pageOpacity_->setEnabled(false);
        QPixmap arriving = pictureOf(page_);
        pageOpacity_->setEnabled(true);
        overlay_->setArriving(std::move(arriving), page_->geometry());
    });
}

void TutorialContentView::refresh(bool animated) {
    const TutorialPage page = model_.tutorialPage();
    const std::optional<TutorialPage> previous = shownPage_;
    // Everything here follows the page alone; other changes of the model leave a running slide be.
    if (previous == page) return;
    // The first page comes in with the whole view; only later changes slide.
    const bool slide = animated && previous && isVisible();
    if (isSliding()) {
        slide_->stop();
        finishSlide();
    }
    QPixmap leaving;
    QRect leavingRect;
    if (slide) {
        leaving = pictureOf(page_);
        leavingRect = page_->geometry();
    }
    shownPage_ = page;
    title_->setText(qs(title(page)));
    // A long title ("Copied Automatically") is set a little smaller rather than cut at the edges,
    // down to 11 points; beyond that it wraps.
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(15);
    while (titleFont.pointSizeF() > 11 && QFontMetrics(titleFont).horizontalAdvance(title_->text()) > 228)
        titleFont.setPointSizeF(titleFont.pointSizeF() - 0.5);
    title_->setFont(titleFont);
    title_->setAccessibleName(title_->text());
    caption_->setText(captionRichText(captionMarkdown(page)));
    QString plain;
    for (const CaptionRun& run : parseCaptionRuns(captionMarkdown(page)))
        plain += qs(run.text);
    caption_->setAccessibleName(plain);
    const bool last = page == TutorialPage::clipboard;
    auto* mockup = static_cast<ControlPanelMockup*>(mockup_);
    mockupAppearance_->stop();
    if (last && !mockup_->isVisible() && slide) {
        mockup->setAppearance(0);
        mockupAppearance_->start();
    } else {
        mockup->setAppearance(1);
    }
    mockup_->setVisible(last);
    skip_->setVisible(!last);
    next_->setVisible(!last);
    getStarted_->setVisible(last);
    dots_->setAccessibleName(QStringLiteral("Page %1 of %2")
                                 .arg(rawValue(page) + 1)
                                 .arg(static_cast<int>(kAllTutorialPages.size())));
    static_cast<PageSymbol*>(symbol_)->setPage(page);
    auto* dots = static_cast<PageDots*>(dots_);
    dotsChange_->stop();
    dotsChange_->disconnect(this);
    if (slide) {
        connect(dotsChange_, &QVariantAnimation::valueChanged, this,
                [dots, previous](const QVariant& value) { dots->setChange(previous, value.toDouble()); });
        dots->setChange(previous, 0);
        dotsChange_->start();
    } else {
        dots->setChange(std::nullopt, 1);
    }
    if (slide) startSlide(leaving, leavingRect);
}

} // namespace movlark
