#pragma once

namespace movlark::SystemSettings {

// The desktop's accessibility display settings, read each time they are asked for (there is no
// change notice; callers ask each time they decide):
//   reduce motion      — GSettings org.gnome.desktop.interface "enable-animations" is false;
//   increase contrast  — GSettings org.gnome.desktop.a11y.interface "high-contrast" is true.
// MOVLARK_REDUCE_MOTION / MOVLARK_INCREASE_CONTRAST set to 0 or 1 override the desktop (tests,
// desktops without these schemas). Without an override or the schema, the answer is false.
bool reduceMotion();
bool increaseContrast();

} // namespace movlark::SystemSettings
