#pragma once

#include "Settings/AppearanceTabModel.hpp"

#include <QWidget>

class QComboBox;

namespace movlark {

class SegmentedControl;

// The Appearance settings tab: the tray icon's size (segments) and colour (a pop-up with a swatch
// before each colour but Automatic), and the motion preference, over an AppearanceTabModel.
// Main thread.
class AppearanceTabView : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceTabView(QWidget* parent = nullptr);

    AppearanceTabModel& model() { return model_; }

private:
    AppearanceTabModel model_;
    SegmentedControl* iconSize_ = nullptr;
    QComboBox* iconColor_ = nullptr;
    QComboBox* reduceMotion_ = nullptr;
};

} // namespace movlark
