#pragma once

#include "Library/GIFHistoryEntry.hpp"
#include "Recording/RecordingPhase.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace movlark {

// The tray menu as data: titles (key and English text), shortcuts, symbols and commands in menu
// order, and the recent-recordings submenu made from the library's entries. The Qt menu is built
// from this; tests read it directly.
namespace StatusMenuModel {

enum class Command {
    none,
    recordRegion,
    recordWindow,
    recordFullScreen,
    openGIF,
    openHome,
    openSettings,
    exportDiagnostics,
    reportLastCrash,
    quit,
    copyRecent,
    shareRecent,
    revealRecent,
};

struct Item {
    bool separator = false;
    std::string key;   // the title's key, also the item's object name; empty for separators
    std::string title; // the English text
    // A key sequence in Qt's portable text form ("R", "Ctrl+O"); empty for none. The recording
    // commands take a bare letter.
    std::string shortcut;
    std::string symbol; // the symbol drawn beside the title; empty for none
    Command command = Command::none;
    std::string entryID; // the library entry of a recent-recording command
    bool enabled = true;
    bool visible = true;
    std::vector<Item> submenu;

    friend bool operator==(const Item&, const Item&) = default;
};

inline constexpr std::size_t kRecentLimit = 5;
inline constexpr const char* kRecentGIFsKey = "statusBar.menu.recentGIFs";
inline constexpr const char* kHelpKey = "statusBar.menu.help";
inline constexpr const char* kReportLastCrashKey = "statusBar.menu.reportLastCrash";

// The whole menu as built once at creation: the recent submenu empty ("No Recent GIFs") and the
// crash report hidden.
std::vector<Item> buildMenu();

// The three recording commands (the first three items of the menu) as they act in `phase`. In
// idle each starts its own kind of recording. In every other phase the three do one and the same
// thing (cancel the selection or the countdown, stop and copy the recording, ask whether to
// discard the encoding): the first item says what, under a key of its own, and the other two are
// hidden.
std::vector<Item> recordingItems(RecordingPhase phase);

// The recent submenu for `entries` (newest first): the first five, each titled
// "<filename> — <date>" with its Copy, Share and Show commands; one disabled "No Recent GIFs"
// item when there are none.
using DateFormatter = std::function<std::string(std::chrono::system_clock::time_point)>;
std::vector<Item> buildRecentGIFsSubmenu(const std::vector<GIFHistoryEntry>& entries,
                                         const DateFormatter& formatDate);

// The date as a medium date and a short time in local time, in English: "Dec 13, 2026 at 2:05 PM".
std::string formatRecentDate(std::chrono::system_clock::time_point date);

} // namespace StatusMenuModel

} // namespace movlark
