/*
 * Holds copies of three appearance preferences and passes a new choice on to SettingsManager. Each
 * setter updates its copy before storing, so code that reads this model while the store call runs
 * already sees the new value.
 */
#include "Settings/AppearanceTabModel.hpp"

#include "Settings/SettingsManager.hpp"

namespace movlark {

AppearanceTabModel::AppearanceTabModel()
    : iconSize_(SettingsManager::iconSize()), iconColor_(SettingsManager::iconColor()),
      reduceMotion_(SettingsManager::reduceMotionPreference()) {}

void AppearanceTabModel::setIconSize(IconSize value) {
    if (value == iconSize_) return;
    iconSize_ = value;
    SettingsManager::setIconSize(value);
}

void AppearanceTabModel::setIconColor(IconColor value) {
    if (value == iconColor_) return;
    iconColor_ = value;
    SettingsManager::setIconColor(value);
}

void AppearanceTabModel::setReduceMotion(ReduceMotionPreference value) {
    if (value == reduceMotion_) return;
    reduceMotion_ = value;
    SettingsManager::setReduceMotionPreference(value);
}

} // namespace movlark
