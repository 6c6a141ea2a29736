/*
 * Shows the tutorial page that the SplashViewModel is on. The constructor builds every widget
 * once, and refresh() then sets the texts and chooses which buttons and whether the control bar
 * picture are visible. The symbol and the dots read the model while painting, so for them a
 * repaint is enough. Button clicks only call the model; a new page appears here at the next
 * refresh(). The model is held by reference and must outlive the view.
 */
#include "App/ui/TutorialContentView.hpp"

#include "App/CaptionRuns.hpp"
#include "App/Localizer.hpp"
#include "App/SplashViewModel.hpp"
#include "App/ui/SplashGlyphs.hpp"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace movlark {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The names are keys for SplashGlyphs::paint(). The return after the switch covers a value outside
// the enumerators.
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
class PageSymbol : public QWidget {
public:
    PageSymbol(SplashViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setFixedSize(48, 48);
        setAccessibleName({});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(10, 132, 255));
        gradient.setColorAt(1, QColor(175, 82, 222));
        SplashGlyphs::paint(painter, symbolName(model_.tutorialPage()), QRectF(rect()).adjusted(2, 2, -2, -2),
                            QBrush(gradient));
    }

private:
    SplashViewModel& model_;
};

// The drawn miniature of the control bar: a red Stop pill and a blue Save pill. A picture only.
class ControlPanelMockup : public QWidget {
public:
    // The font has to be set before the size is worked out, because pillWidth() measures with the
    // widget's own font. The width is both pills, a gap of 6 and a margin of 10 on each side:
    // labels 24 and 26 wide give pills of 55 and 57, so 138 in all. The height is the text plus 10
    // inside the pill and 6 above and below it.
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

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(back, QColor(255, 255, 255, 15));
        double x = 10;
        // The second pill starts 6 after the right edge of the first: a pill 55 wide ends at 65,
        // so the next begins at 71.
        x = pill(painter, x, "stop.fill", stop_, QColor(255, 69, 58)) + 6;
        pill(painter, x, "square.and.arrow.down", save_, QColor(10, 132, 255));
    }

private:
    // Inset 10, glyph 8, gap 3, the text, inset 10. pill() relies on the same sums, 21 before the
    // text and 31 around it, so change them together.
    int pillWidth(const QString& label) const {
        return 10 + 8 + 3 + fontMetrics().horizontalAdvance(label) + 10;
    }

    // Draws one pill and returns its right edge, from which the caller places the next.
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
};

// One dot per page, the current one white; one accessibility element, "Page N of 3".
class PageDots : public QWidget {
public:
    PageDots(SplashViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        // Three dots of 6 with two gaps of 6 make 30. Painting places a dot every 12, at 0, 12 and
        // 24; a fourth page with raw value 3 would start at 36, outside the widget.
        setFixedSize(3 * 6 + 2 * 6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (TutorialPage page : kAllTutorialPages) {
            painter.setBrush(page == model_.tutorialPage() ? QColor(255, 255, 255)
                                                           : QColor(255, 255, 255, 77));
            painter.drawEllipse(QRectF(rawValue(page) * 12, 0, 6, 6));
        }
    }

private:
    SplashViewModel& model_;
};

// The parent owns the button. The style removes the usual border, so the focus rule draws a white
// one to show where the keyboard focus is.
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

// Each run is escaped before it is wrapped in a span, so an ampersand or angle bracket in a
// caption shows as itself and cannot break the markup. Strong runs are solid white, the others
// translucent.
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
    // This stretch and the one at the end of the column share the spare height, which keeps the
    // content vertically centred.
    column->addStretch(1);

    symbol_ = new PageSymbol(model_, this);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    title_ = new QLabel(this);
    title_->setObjectName("tutorialTitle");
    title_->setAlignment(Qt::AlignHCenter);
    // Plain text keeps the label from guessing that a title is rich text.
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(15);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setStyleSheet("color: white;");
    texts->addWidget(title_);
    caption_ = new QLabel(this);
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
    column->addLayout(texts);

    mockup_ = new ControlPanelMockup(this);
    column->addWidget(mockup_, 0, Qt::AlignHCenter);

    dots_ = new PageDots(model_, this);
    dots_->setObjectName("tutorialPageIndicator");
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // All three buttons exist from the start, and refresh() shows either Skip and Next or Get
    // Started alone.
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
    // Get Started makes the same call as Next; what moving on from the last page means is left to
    // the model.
    connect(getStarted_, &QPushButton::clicked, this, [this] { model_.nextTutorialPage(); });
    // Comes last because refresh() touches the labels, picture, dots and buttons made above.
    refresh();
}

// Brings everything in line with the model's current page. It keeps no record of the previous
// page, so calling it again is harmless.
void TutorialContentView::refresh() {
    const TutorialPage page = model_.tutorialPage();
    title_->setText(qs(title(page)));
    // A long title ("Copied Automatically") is set a little smaller rather than cut at the edges.
    QFont titleFont = title_->font();
    // Starts again from 15 each time, so a short title after a shrunken one gets its full size
    // back. If width follows size, a title 240 wide at 15 is 232 at 14.5 and 224 at 14, where the
    // loop stops. At 11 it stops even if the title is still wider than 228.
    titleFont.setPointSizeF(15);
    while (titleFont.pointSizeF() > 11 && QFontMetrics(titleFont).horizontalAdvance(title_->text()) > 228)
        titleFont.setPointSizeF(titleFont.pointSizeF() - 0.5);
    title_->setFont(titleFont);
    title_->setAccessibleName(title_->text());
    caption_->setText(captionRichText(captionMarkdown(page)));
    // The accessible name is joined from the bare runs, so a screen reader is not given the HTML.
    QString plain;
    for (const CaptionRun& run : parseCaptionRuns(captionMarkdown(page)))
        plain += qs(run.text);
    caption_->setAccessibleName(plain);
    // The last page is recognised by its value, not its position: a page added after clipboard
    // would need this changed.
    const bool last = page == TutorialPage::clipboard;
    mockup_->setVisible(last);
    skip_->setVisible(!last);
    next_->setVisible(!last);
    getStarted_->setVisible(last);
    // Raw values count from 0, so 0 reads as page 1.
    dots_->setAccessibleName(QStringLiteral("Page %1 of %2")
                                 .arg(rawValue(page) + 1)
                                 .arg(static_cast<int>(kAllTutorialPages.size())));
    symbol_->update();
    dots_->update();
}

} // namespace movlark
