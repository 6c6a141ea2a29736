/*
 * Shows the recording control panel as a Qt window in front of a ControlPanelModel that holds the
 * state. Outside calls and button clicks go into the model; it answers through two callbacks, one
 * for changed content and one for a changed frame, which rebuild the buttons, refresh the texts
 * and move or animate the window. The model's frames have y pointing up, so they are converted
 * before Qt sees them. Click handlers share a flag with the panel, because the window can outlive
 * it by a turn of the event loop.
 */
#include "Recording/ui/QtControlPanel.hpp"

#include "Accessibility/SystemSettings.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Processing/AnnotationColor.hpp"
#include "Recording/ControlPanelModel.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/ui/PanelWindow.hpp"
#include "Recording/ui/SymbolPainter.hpp"
#include "Shell/ui/QtText.hpp"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>

#include <chrono>
#include <map>

namespace movlark {

namespace {

using Button = ControlPanelModel::Button;
using Tint = ControlPanelModel::Tint;

QColor colorOf(Tint tint) {
    switch (tint) {
    case Tint::green:
        return QColor(50, 215, 75);
    case Tint::yellow:
        return QColor(255, 214, 10);
    case Tint::red:
        return QColor(255, 69, 58);
    case Tint::blue:
        return QColor(10, 132, 255);
    case Tint::purple:
        return QColor(191, 90, 242);
    case Tint::label:
        return QColor(255, 255, 255);
    case Tint::secondaryLabel:
        return QColor(255, 255, 255, 140);
    }
    // Reached only by a value outside the enumeration.
    return Qt::white;
}

const QColor kPanelAccent(10, 132, 255);

QFont pixelFont(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// A content frame (points, bottom-left origin, inside a content of `height`) as widget geometry.
QRect widgetRect(Rect contentFrame, double width, double height) {
    // A screen at the origin with the content's size lets the screen conversion do the y flip. In
    // a content 100 high, a frame at y 10 with height 20 gets its top at 100 - 10 - 20 = 70.
    RecordingScreen content;
    content.frame = {0, 0, width, height};
    const Rect local = ScreenCoordinates(content).viewToLocal(contentFrame);
    // Rounds outwards, so a fractional frame is never cut: x 10.4 with width 20 becomes 10 to 31,
    // a width of 21.
    return QRectF(local.x, local.y, local.width, local.height).toAlignedRect();
}

// A borderless bar button: the symbol in the button's colour, then the title in that colour and
// the key hint at 60 % alpha; image-only buttons centre their symbol.
class BarButton : public QAbstractButton {
public:
    explicit BarButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // Makes Qt repaint on enter and leave, which the underMouse() test in paintEvent relies
        // on.
        setAttribute(Qt::WA_Hover);
    }

    // Keeps a copy of the description, so a change in the model shows only after another call.
    // Symbol and colour come separately because the caller may replace those of the button.
    void setLook(const Button& button, const std::string& symbol, QColor color) {
        look_ = button;
        symbol_ = symbol;
        color_ = color;
        setObjectName(qs(button.accessibilityKey));
        setToolTip(qs(button.tooltip));
        setAccessibleName(qs(button.accessibilityLabel));
        setAccessibleDescription(qs(button.accessibilityHelp));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, isDown() ? 50 : 24));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        constexpr int icon = 16;
        if (look_.title.empty()) {
            SymbolPainter::paint(painter, symbol_,
                                 QRectF((width() - icon) / 2.0, (height() - icon) / 2.0, icon, icon), color_);
            return;
        }
        // The desktop's fonts run wider than the bar was drawn for: shrink the title and hint
        // together until they fit, and leave the hint out if even that is not enough.
        const QString title = qs(look_.title) + ' ';
        QString hint = qs(look_.hint);
        QFont titleFont = pixelFont(12, QFont::Medium);
        QFont hintFont = pixelFont(9, QFont::Normal);
        // Reads the fonts and the hint by reference, so each call measures them as they are at
        // that moment, after shrinking or clearing.
        auto totalWidth = [&] {
            return icon + 3 + QFontMetrics(titleFont).horizontalAdvance(title) +
                   QFontMetrics(hintFont).horizontalAdvance(hint);
        };
        // Two steps at most: the title goes from 12 to 11 to 10 pixels and the hint from 9 to 8 to
        // 7. The 4 pixels held back leave 2 free on each side.
        for (int step = 0; step < 2 && totalWidth() > width() - 4; ++step) {
            titleFont.setPixelSize(titleFont.pixelSize() - 1);
            hintFont.setPixelSize(hintFont.pixelSize() - 1);
        }
        if (totalWidth() > width() - 4) hint.clear();
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
        const int hintWidth = QFontMetrics(hintFont).horizontalAdvance(hint);
        const int total = totalWidth();
        // Centres the group: width 90 and total 70 give x = 10. A title too wide even without its
        // hint starts 2 pixels in and overruns on the right only, so the symbol stays visible.
        double x = std::max(2.0, (width() - total) / 2.0);
        SymbolPainter::paint(painter, symbol_, QRectF(x, (height() - icon) / 2.0, icon, icon), color_);
        x += icon + 3;
        painter.setFont(titleFont);
        painter.setPen(color_);
        painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        QColor hintColor = color_;
        // Scales the alpha the colour already has: an opaque tint ends at 153 of 255, the
        // secondary label's 140 at 84.
        hintColor.setAlphaF(hintColor.alphaF() * 0.6f);
        painter.setFont(hintFont);
        painter.setPen(hintColor);
        painter.drawText(QRectF(x + titleWidth, 1, hintWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         hint);
    }

private:
    Button look_{};
    std::string symbol_;
    QColor color_;
};

// A button of the annotation row that shows whether it is the current choice.
class MarkableButton : public QAbstractButton {
public:
    MarkableButton(QWidget* parent, std::string_view nameKey, const QString& label)
        : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setObjectName(qs(nameKey));
        setToolTip(label);
        setAccessibleName(label);
    }
    void setMarked(bool marked) {
        marked_ = marked;
        update();
    }
    bool isMarked() const { return marked_; }

protected:
    bool marked_ = false;
};

// A tool of the annotation row: its symbol in the label colour; the marked one on a light plate.
class ToolButton : public MarkableButton {
public:
    ToolButton(QWidget* parent, AnnotationTool tool)
        : MarkableButton(parent, AnnotationToolbarModel::labelKey(tool),
                         qs(AnnotationToolbarModel::toolLabel(tool))),
          tool_(tool) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (marked_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 64));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        SymbolPainter::paint(painter, AnnotationToolbarModel::symbol(tool_),
                             QRectF(rect()).adjusted(6, 5, -6, -5), Qt::white);
    }

private:
    AnnotationTool tool_;
};

// A colour swatch: a disc of the colour with a white rim, thicker when marked.
class Swatch : public MarkableButton {
public:
    Swatch(QWidget* parent, AnnotationColor color)
        : MarkableButton(parent, AnnotationToolbarModel::colorNameKey(color),
                         qs(AnnotationToolbarModel::localizedColorName(color))),
          color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto rgba = rgbaComponents(color_);
        QColor fill;
        fill.setRgbF(static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2]),
                     static_cast<float>(rgba[3]));
        const double border = marked_ ? 2.5 : 1.0;
        painter.setBrush(fill);
        painter.setPen(QPen(marked_ ? QColor(255, 255, 255) : QColor(255, 255, 255, 128), border));
        // The pen is centred on the outline, so the ellipse is inset by half its width (1.25 for
        // the marked 2.5) to keep the whole rim inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }

private:
    AnnotationColor color_;
};

// Joins the model, which decides state and geometry, to the widgets that show it. The widgets
// belong to window_ through Qt's parent-child tree; the maps hold plain pointers to them and must
// be cleared whenever those widgets are scheduled for deletion.
class QtControlPanelImpl : public QtControlPanel {
public:
    QtControlPanelImpl(const Settings& settings, QtControlPanelOptions options)
        : options_(std::move(options)),
          executor_(options_.executor ? *options_.executor : QtMainExecutor::shared()),
          coordinates_(settings.screen),
          model_(ControlPanelModel::Dependencies{executor_, clock(options_.now)}, settings,
                 visibleFrame(settings)) {
        window_ = new PanelWindow(PanelWindow::Kind::overrideRedirect, ControlPanelModel::cornerRadius);
        window_->setObjectName("controlPanel");
        // Read once here, so a later change of the contrast setting does not reach a panel that
        // already exists.
        window_->setContrastBorder(SystemSettings::increaseContrast());
        timerLabel_ = new QLabel(window_);
        timerLabel_->setObjectName("controlPanel.accessibility.timer");
        timerLabel_->setAlignment(Qt::AlignCenter);
        timerLabel_->setAccessibleName(
            qs(Localizer::text("controlPanel.accessibility.timer", "Recording duration")));
        model_.onContentChanged = [this] { refreshContent(); };
        model_.onFrameChanged = [this](double seconds) { applyFrame(seconds); };
        // The model was constructed before its callbacks were set, so the first content and frame
        // are fetched by hand. Content goes first because it creates the buttons that the frame
        // then lays out; zero seconds places the window without animation.
        refreshContent();
        applyFrame(0);
    }

    ~QtControlPanelImpl() override {
        *alive_ = false;
        // Both callbacks hold a bare `this`. They are cleared so that nothing the model does from
        // here on, its own destruction included, can call into a panel that is being taken apart.
        model_.onContentChanged = nullptr;
        model_.onFrameChanged = nullptr;
        // A button's own click may have dropped the panel: the window goes once that click is done.
        window_->hide();
        window_->deleteLater();
    }

    QWidget* window() const override { return window_; }

    void setCallbacks(Callbacks callbacks) override { model_.setCallbacks(std::move(callbacks)); }
    void setRecorder(std::shared_ptr<CaptureRecorder> recorder) override {
        model_.setRecorder(std::move(recorder));
    }

    void orderFront() override {
        window_->show();
        // Comes after show(), since stackAbove does nothing until the native window has been
        // created.
        window_->stackAbove(options_.overlayWindow);
    }
    void dismiss() override {
        // The model goes first, so an animation started by a frame change during its dismissal is
        // stopped as well.
        model_.dismiss();
        if (animation_) animation_->stop();
        window_->hide();
    }
    void repositionBelow(Rect region) override { model_.repositionBelow(region); }
    void transitionToRecordingMode() override { model_.transitionToRecordingMode(); }
    void startTimer() override { model_.startTimer(); }
    void invalidateDisplayTimer() override { model_.invalidateDisplayTimer(); }
    void startCountdown(int seconds, std::function<void()> completion) override {
        model_.startCountdown(seconds, std::move(completion));
    }
    void finishCountdown() override { model_.finishCountdown(); }
    bool isCountdownRunning() const override { return model_.isCountdownRunning(); }
    void updatePauseButton(bool isPaused) override { model_.updatePauseButton(isPaused); }
    bool isAnnotationToolbarVisible() const override { return model_.toolbar().isVisible(); }
    void hideAnnotationMode() override { model_.hideAnnotationMode(); }
    void toggleAnnotationToolbar() override { model_.toggleAnnotationToolbar(); }
    void updateToolSelection(AnnotationTool tool) override { model_.updateToolSelection(tool); }
    void updateColorSelection(AnnotationColor color) override { model_.updateColorSelection(color); }

private:
    static std::function<double()> clock(std::function<double()> now) {
        if (now) return now;
        // The steady clock does not jump when the system time is set. Its starting point is
        // arbitrary, so only differences between two readings mean anything.
        return [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }

    // The visible frame of the panel's screen (y up): the Qt screen holding the screen's root
    // origin, less docks and panels.
    static Rect visibleFrame(const Settings& settings) {
        // Built from the settings rather than taken from coordinates_: the function is static and
        // runs in the member initialisers, while the object is still incomplete.
        const ScreenCoordinates coordinates(settings.screen);
        const Point origin = coordinates.rootOrigin();
        for (QScreen* screen : QGuiApplication::screens()) {
            if (!screen->geometry().contains(QPoint(static_cast<int>(origin.x), static_cast<int>(origin.y))))
                continue;
            const QRect available = screen->availableGeometry();
            return coordinates.rootToView(
                Rect{static_cast<double>(available.x()), static_cast<double>(available.y()),
                     static_cast<double>(available.width()), static_cast<double>(available.height())});
        }
        // No Qt screen holds the origin, so the whole screen frame is used, with the space of
        // docks and panels included.
        return settings.screen.frame;
    }

    // The window's geometry and the size its children are laid out for both come from here, so the
    // two agree after rounding.
    QRect rootGeometry(Rect frame) const {
        const Rect root = coordinates_.viewToRoot(frame);
        return QRectF(root.x, root.y, root.width, root.height).toAlignedRect();
    }

    // Moves the window to the model's frame, at once or over `seconds`. The children are laid out
    // for the final size straight away, not step by step, so a growing window uncovers them as it
    // reaches its new height.
    void applyFrame(double seconds) {
        const QRect target = rootGeometry(model_.frame());
        layoutChildren(target.size());
        // A running animation would overwrite the geometry set below at its next step.
        if (animation_) animation_->stop();
        // A hidden window has no movement to show, so it is placed directly whatever the duration.
        if (seconds <= 0 || !window_->isVisible()) {
            window_->setGeometry(target);
            return;
        }
        if (!animation_) {
            // Made at the first animated change and reused afterwards. The window is its parent
            // and deletes it.
            animation_ = new QPropertyAnimation(window_, "geometry", window_);
            animation_->setEasingCurve(QEasingCurve::InOutQuad);
        }
        // Seconds become whole milliseconds: 0.25 gives 250.
        animation_->setDuration(static_cast<int>(seconds * 1000));
        // Starts from where the window is now, so a change that interrupts an animation carries on
        // from the halfway position without a jump.
        animation_->setStartValue(window_->geometry());
        animation_->setEndValue(target);
        animation_->start();
    }

    // Widgets sit relative to the content's bottom edge: the bar stays at the bottom and the
    // toolbar row takes the space above it.
    void layoutChildren(QSize size) {
        const double width = size.width(), height = size.height();
        // In a content 44 high the label's top is 44 - 6 - 32 = 6, and at 80 high it is 42; either
        // way 6 pixels remain below it.
        timerLabel_->setGeometry(widgetRect({10, 6, 50, 32}, width, height));
        // Buttons without a widget are skipped: should a frame change arrive between a mode change
        // and the content refresh, the map still holds the previous mode's widgets.
        for (const Button& button : model_.buttons())
            if (auto it = buttons_.find(button.action); it != buttons_.end())
                it->second->setGeometry(widgetRect(button.frame, width, height));
        if (toolbar_)
            toolbar_->setGeometry(widgetRect(AnnotationToolbarModel::rowFrame(width), width, height));
    }

    void refreshContent() {
        // Has to come first, because the loop below only updates widgets that already exist for
        // the current mode.
        rebuildButtonsIfNeeded();
        // A countdown hides the buttons and the toolbar row and gives the timer label a larger
        // blue text, 22 pixels bold instead of 13 medium.
        const bool counting = model_.isCountdownAppearance();
        timerLabel_->setVisible(model_.mode() == Mode::recording);
        timerLabel_->setText(qs(model_.timerText()));
        timerLabel_->setAccessibleDescription(qs(model_.timerAccessibilityValue()));
        timerLabel_->setFont(counting ? pixelFont(22, QFont::Bold) : pixelFont(13, QFont::Medium));
        QPalette palette = timerLabel_->palette();
        palette.setColor(QPalette::WindowText, counting ? kPanelAccent : QColor(Qt::white));
        timerLabel_->setPalette(palette);

        for (const Button& button : model_.buttons()) {
            auto it = buttons_.find(button.action);
            if (it == buttons_.end()) continue;
            std::string symbol = button.symbol;
            QColor color = colorOf(button.tint);
            // While the toolbar is open its button shows the filled symbol in white, in place of
            // the symbol and tint the model gives.
            if (button.action == Button::Action::annotate && model_.toolbar().isVisible()) {
                symbol = "pencil.tip.crop.circle.fill";
                color = Qt::white;
            }
            it->second->setLook(button, symbol, color);
            it->second->setVisible(!counting);
        }
        window_->setAccessibleName(qs(ControlPanelModel::contentAccessibilityLabel(model_.mode())));
        // May create or drop the toolbar, so toolbar_ is tested again right after, and the layout
        // at the end places a new row.
        refreshToolbar();
        if (toolbar_) toolbar_->setVisible(!counting);
        // The size the window has or is animating to: laid out for a size it is only passing
        // through, the bar would stay off the window once it has shrunk.
        layoutChildren(rootGeometry(model_.frame()).size());
    }

    void rebuildButtonsIfNeeded() {
        // The mode decides when a new set is needed; other content changes keep the widgets and
        // only refresh their look. builtMode_ starts empty, so the first call builds.
        if (builtMode_ == model_.mode() && !buttons_.empty()) return;
        // The click that changed the mode may still be running inside one of these buttons.
        for (auto& [action, button] : buttons_) {
            // Deletion waits for the event loop; without hiding them now, the old buttons would
            // show among the new ones until then.
            button->hide();
            button->deleteLater();
        }
        buttons_.clear();
        builtMode_ = model_.mode();
        for (const Button& button : model_.buttons()) {
            auto* widget = new BarButton(window_);
            const Button::Action action = button.action;
            // The handler owns a share of the flag, so it can read it even after the panel has
            // been freed, and touches `this` only while it is true. The window as context is not
            // enough, as it is deleted later than the panel. The action is copied because the
            // loop's reference does not last until a click.
            QObject::connect(widget, &QAbstractButton::clicked, window_, [this, alive = alive_, action] {
                if (*alive) model_.buttonClicked(action);
            });
            buttons_[action] = widget;
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            widget->show();
        }
    }

    void refreshToolbar() {
        const AnnotationToolbarModel& model = model_.toolbar();
        if (!model.isRowOpen()) {
            if (toolbar_) {
                // Hidden at once but deleted later, since a click on one of its own buttons may be
                // what closed the row. Tools and swatches are its children and go with it, so
                // their maps are only cleared.
                toolbar_->hide();
                toolbar_->deleteLater();
            }
            toolbar_ = nullptr;
            tools_.clear();
            swatches_.clear();
            return;
        }
        if (!toolbar_) buildToolbar();
        // Each button is set, not just the newly chosen one, so the previous choice loses its
        // mark.
        for (auto& [tool, button] : tools_)
            button->setMarked(model.markedTool() == tool);
        for (auto& [color, swatch] : swatches_)
            swatch->setMarked(model.markedColor() == color);
    }

    // Places the children once, in the row's own coordinates and for the model's width at this
    // moment. Later layouts move and size only the row itself.
    void buildToolbar() {
        const double width = model_.width();
        toolbar_ = new QWidget(window_);
        toolbar_->setObjectName("annotationToolbar");
        const double rowHeight = AnnotationToolbarModel::rowHeight;
        auto line = [&](Rect frame) {
            auto* separator = new QWidget(toolbar_);
            // A plain child widget paints no background of its own unless this is set; with it,
            // the palette's Window colour becomes the line.
            separator->setAutoFillBackground(true);
            QPalette palette = separator->palette();
            palette.setColor(QPalette::Window, QColor(255, 255, 255, 60));
            separator->setPalette(palette);
            separator->setGeometry(widgetRect(frame, width, rowHeight));
        };
        line(AnnotationToolbarModel::separatorFrame(width));
        for (AnnotationTool tool : allAnnotationTools) {
            auto* button = new ToolButton(toolbar_, tool);
            button->setGeometry(widgetRect(AnnotationToolbarModel::toolButtonFrame(tool), width, rowHeight));
            QObject::connect(button, &QAbstractButton::clicked, window_, [this, alive = alive_, tool] {
                if (*alive) model_.toolButtonClicked(tool);
            });
            tools_[tool] = button;
        }
        line(AnnotationToolbarModel::dividerFrame());
        for (AnnotationColor color : allAnnotationColors) {
            auto* swatch = new Swatch(toolbar_, color);
            swatch->setGeometry(widgetRect(AnnotationToolbarModel::swatchFrame(color), width, rowHeight));
            QObject::connect(swatch, &QAbstractButton::clicked, window_, [this, alive = alive_, color] {
                if (*alive) model_.colorButtonClicked(color);
            });
            swatches_[color] = swatch;
        }
        // Also shows the children made above, which is why they need no show() of their own.
        toolbar_->show();
    }

    // The declaration order matters: members are initialised in this order, executor_ reads
    // options_, and model_ is built from both. In destruction the model goes before the things it
    // was given.
    QtControlPanelOptions options_;
    MainExecutor& executor_;
    ScreenCoordinates coordinates_;
    ControlPanelModel model_;
    // True until the destructor runs; the click handlers hold copies of this pointer and check it
    // before using the panel.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PanelWindow* window_ = nullptr;
    QLabel* timerLabel_ = nullptr;
    // The mode buttons_ was built for, empty before the first build.
    std::optional<Mode> builtMode_;
    std::map<Button::Action, BarButton*> buttons_;
    QWidget* toolbar_ = nullptr;
    std::map<AnnotationTool, ToolButton*> tools_;
    std::map<AnnotationColor, Swatch*> swatches_;
    // Becomes null by itself when the window deletes the animation.
    QPointer<QPropertyAnimation> animation_;
};

} // namespace

// The returned panel is fully laid out but still hidden; orderFront shows it.
std::unique_ptr<QtControlPanel> makeQtControlPanel(const ControlPanel::Settings& settings,
                                                   QtControlPanelOptions options) {
    return std::make_unique<QtControlPanelImpl>(settings, std::move(options));
}

} // namespace movlark
