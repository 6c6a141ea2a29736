/*
 * Builds the Appearance tab in its constructor and ties three choices to the model. Each control
 * is filled from an array of cases, shown at the model's present value and only then connected, so
 * the first display cannot write to the model. After that, a choice by the user passes its
 * position to a handler, which looks up the case in the same array and calls the setter.
 */
#include "Settings/ui/AppearanceTabView.hpp"

#include "Settings/ui/SegmentedControl.hpp"
#include "Settings/ui/SettingsWidgets.hpp"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace movlark {

using namespace SettingsWidgets;

namespace {

// A filled circle of 10 × 10 points in the colour.
QIcon swatch(const QColor& color) {
    QPixmap pixmap(10, 10);
    // A new pixmap has undefined content, so the corners around the circle must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the default pen an outline would be drawn around the circle and cut off at the pixmap's
    // edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 10, 10));
    return QIcon(pixmap);
}

} // namespace

AppearanceTabView::AppearanceTabView(QWidget* parent) : QWidget(parent) {
    setObjectName("settings.tab.appearance.content");
    auto* column = new QVBoxLayout(this);

    // group() sets this pointer to the layout inside the box; rows can be added only after that
    // call.
    QVBoxLayout* iconRows = nullptr;
    column->addWidget(group("settings.section.menubarIcon", "Tray Icon", iconRows));
    std::vector<SegmentedControl::Segment> sizes;
    // Segments follow the order of allIconSizes, as the handler below uses the segment's index to
    // pick the size.
    for (IconSize size : allIconSizes)
        sizes.push_back({std::string(labelKey(size)), QString::fromStdString(label(size))});
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(text("settings.picker.iconSize", "Icon Size")));
    iconSize_ = new SegmentedControl(sizes);
    iconSize_->setObjectName("settings.picker.iconSize");
    iconSize_->setCurrentIndex(SettingsWidgets::indexOf(allIconSizes, model_.iconSize()));
    connect(iconSize_, &SegmentedControl::activated, this,
            [this](int index) { model_.setIconSize(allIconSizes[std::size_t(index)]); });
    sizeRow->addWidget(iconSize_, 1);
    iconRows->addLayout(sizeRow);

    iconColor_ = picker(iconRows, "settings.picker.iconColor", "Icon Color");
    for (std::size_t i = 0; i < allIconColors.size(); ++i) {
        const IconColor value = allIconColors[i];
        const QString name = QString::fromStdString(label(value));
        // A case without a colour of its own gets an entry with no icon. The colour text is passed
        // with its length, so it need not end in a zero.
        if (const auto rgb = color(value))
            iconColor_->addItem(swatch(QColor(QString::fromUtf8(rgb->data(), int(rgb->size())))), name,
                                int(i));
        else
            iconColor_->addItem(name, int(i));
    }
    // Equal to the size swatch() draws, so the circles are shown unscaled.
    iconColor_->setIconSize(QSize(10, 10));
    selectData(iconColor_, SettingsWidgets::indexOf(allIconColors, model_.iconColor()));
    connect(iconColor_, &QComboBox::activated, this,
            [this](int index) { model_.setIconColor(allIconColors[std::size_t(index)]); });

    QVBoxLayout* motionRows = nullptr;
    column->addWidget(group("settings.section.accessibility", "Accessibility", motionRows));
    reduceMotion_ = picker(motionRows, "settings.picker.reduceMotion", "Motion");
    for (std::size_t i = 0; i < allReduceMotionPreferences.size(); ++i)
        reduceMotion_->addItem(QString::fromStdString(label(allReduceMotionPreferences[i])), int(i));
    selectData(reduceMotion_, SettingsWidgets::indexOf(allReduceMotionPreferences, model_.reduceMotion()));
    // activated comes from the user's choice and not from a selection made in code.
    connect(reduceMotion_, &QComboBox::activated, this,
            [this](int index) { model_.setReduceMotion(allReduceMotionPreferences[std::size_t(index)]); });
    auto* footer =
        new QLabel(text("settings.footer.reduceMotion",
                        "Reduce or disable countdown, panel, and thumbnail animations. Follow System uses "
                        "the desktop's Reduce Motion setting."));
    footer->setObjectName("settings.footer.reduceMotion");
    footer->setWordWrap(true);
    motionRows->addWidget(footer);
    // Takes up the spare height, so the groups stay together at the top.
    column->addStretch(1);
}

} // namespace movlark
