#pragma once

#include "Settings/PreferenceValues.hpp"

namespace movlark {

// The state of the Appearance settings tab: the tray icon's size and colour and the motion
// preference, read from the preferences when the model is made and not re-read. Each `set…` is a
// user's choice: an entry already selected changes and writes nothing; another one is stored at
// once (size and colour then post settingsChanged, motion posts nothing). Main thread.
class AppearanceTabModel {
public:
    AppearanceTabModel();

    IconSize iconSize() const { return iconSize_; }
    IconColor iconColor() const { return iconColor_; }
    ReduceMotionPreference reduceMotion() const { return reduceMotion_; }

    void setIconSize(IconSize value);
    void setIconColor(IconColor value);
    void setReduceMotion(ReduceMotionPreference value);

private:
    IconSize iconSize_;
    IconColor iconColor_;
    ReduceMotionPreference reduceMotion_;
};

} // namespace movlark
