/*
 * Turns the three-way motion setting into a yes or no, where an explicit reduced or full choice
 * overrides what the desktop reports.
 */
#include "Viewer/ReducedMotion.hpp"

#include "Accessibility/SystemSettings.hpp"
#include "Settings/SettingsManager.hpp"

namespace movlark {

bool reducedMotionInForce() {
    switch (SettingsManager::reduceMotionPreference()) {
    case ReduceMotionPreference::reduced: return true;
    case ReduceMotionPreference::full: return false;
    case ReduceMotionPreference::system: return SystemSettings::reduceMotion();
    }
    return false;
}

} // namespace movlark
