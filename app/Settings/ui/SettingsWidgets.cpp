/*
 * Builds the labelled controls of a settings page and adjusts how they react to the wheel.
 * Factories take a text key that serves both for the lookup and as the control's objectName, so
 * one string ties a control to its text. Except for picker(), which adds its row to the given
 * layout, they return widgets without a parent, and the caller has to place them in a layout.
 * leaveWheelToPage() works on a page that is already filled.
 */
#include "Settings/ui/SettingsWidgets.hpp"

#include "Shell/Localizer.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace movlark::SettingsWidgets {

QString text(std::string_view key, std::string_view english) {
    return QString::fromStdString(Localizer::text(key, english));
}

QGroupBox* group(std::string_view titleKey, std::string_view english, QVBoxLayout*& rows) {
    auto* box = new QGroupBox(titleKey.empty() ? QString() : text(titleKey, english));
    // The length is passed because a string_view need not end in a null character.
    if (!titleKey.empty()) box->setObjectName(QString::fromUtf8(titleKey.data(), int(titleKey.size())));
    rows = new QVBoxLayout(box);
    rows->setSpacing(4);
    return box;
}

QLabel* hint(std::string_view key, std::string_view english) {
    auto* label = new QLabel(text(key, english));
    label->setObjectName(QString::fromUtf8(key.data(), int(key.size())));
    label->setWordWrap(true);
    QFont font = label->font();
    // Relative to the label's own font: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QCheckBox* toggle(std::string_view key, std::string_view english) {
    auto* box = new QCheckBox(text(key, english));
    box->setObjectName(QString::fromUtf8(key.data(), int(key.size())));
    // As wide as its box and text: a click beside the text is no click on the toggle, so the
    // control's rectangle must not reach past it.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

namespace {

class WheelToPage : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Returning false lets the event go on to the control as usual; this covers a control that
        // has the focus, whose value the wheel may then change.
        if (event->type() != QEvent::Wheel || !widget || widget->hasFocus()) return false;
        // Ignored and not delivered: the application passes it on to the parents, so the page
        // scrolls as if the control were not there.
        event->ignore();
        return true;
    }
};

} // namespace

void leaveWheelToPage(QWidget* page) {
    // The page owns the filter, so both go together. The controls are collected once, here: a
    // slider or picker added to the page later is not covered.
    auto* filter = new WheelToPage(page);
    QList<QWidget*> controls;
    for (QSlider* slider : page->findChildren<QSlider*>())
        controls.push_back(slider);
    for (QComboBox* box : page->findChildren<QComboBox*>())
        controls.push_back(box);
    for (QWidget* control : controls) {
        // StrongFocus takes the focus by Tab or click but not by wheel. With a combo box's default
        // WheelFocus, turning the wheel could itself give it the focus and so get past the
        // filter's hasFocus() test.
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(filter);
    }
}

QComboBox* picker(QVBoxLayout* rows, std::string_view key, std::string_view english) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(text(key, english));
    auto* box = new QComboBox;
    box->setObjectName(QString::fromUtf8(key.data(), int(key.size())));
    box->setAccessibleName(label->text());
    label->setBuddy(box);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(box);
    rows->addLayout(row);
    return box;
}

QPushButton* linkButton(std::string_view key, std::string_view english) {
    auto* button = new QPushButton(text(key, english));
    button->setObjectName(QString::fromUtf8(key.data(), int(key.size())));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QPalette colors = button->palette();
    colors.setColor(QPalette::ButtonText, colors.color(QPalette::Link));
    button->setPalette(colors);
    return button;
}

void selectData(QComboBox* box, int value) {
    const QSignalBlocker blocker(box);
    // findData() gives -1 for a value that no entry carries, which leaves the box with nothing
    // selected.
    box->setCurrentIndex(box->findData(value));
}

} // namespace movlark::SettingsWidgets
