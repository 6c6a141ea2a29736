#pragma once

#include <string_view>

namespace movlark::SettingsNotification {

// Names of the in-process notifications (NotificationCenter) through which settings changes and
// menu commands reach other parts of the application. Posted with no object and no payload.
inline constexpr std::string_view settingsChanged = "com.movlark.settingsChanged";
inline constexpr std::string_view hotkeyChanged = "com.movlark.hotkeyChanged";
inline constexpr std::string_view hotkeyRegistrationFailed = "com.movlark.hotkeyRegistrationFailed";
inline constexpr std::string_view gifHistoryChanged = "com.movlark.gifHistoryChanged";
inline constexpr std::string_view crashReportingChanged = "com.movlark.crashReportingChanged";
inline constexpr std::string_view analyticsChanged = "com.movlark.analyticsChanged";
inline constexpr std::string_view cliUpdateAvailableChanged = "com.movlark.cliUpdateAvailableChanged";
inline constexpr std::string_view settingsWindowDidBecomeKey = "com.movlark.settingsWindowDidBecomeKey";
inline constexpr std::string_view menuRecordRegion = "com.movlark.menuRecordRegion";
inline constexpr std::string_view menuRecordWindow = "com.movlark.menuRecordWindow";
inline constexpr std::string_view menuRecordFullScreen = "com.movlark.menuRecordFullScreen";
inline constexpr std::string_view menuOpenGIF = "com.movlark.menuOpenGIF";

} // namespace movlark::SettingsNotification
