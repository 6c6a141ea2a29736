/*
 * Builds the tray menu as plain data: localized items with a command, a shortcut and a symbol
 * name. buildMenu() gives the whole menu in its idle state, while recordingItems() and
 * buildRecentGIFsSubmenu() give the two parts that vary, with the phase and with the library's
 * entries. Nothing is kept here, so a change of either means building that part again.
 */
#include "StatusBar/StatusMenuModel.hpp"

#include "Library/LibraryEntryFormatter.hpp"
#include "Shell/Localizer.hpp"

#include <cstdio>
#include <ctime>

namespace movlark::StatusMenuModel {

namespace {

// `key` is both the item's own key and the one its title is looked up by; `english` is the
// fallback title. Fields not set here keep the defaults of Item.
Item command(const char* key, const char* english, const char* shortcut, const char* symbol, Command action) {
    Item item;
    item.key = key;
    item.title = Localizer::text(key, english);
    item.shortcut = shortcut;
    item.symbol = symbol;
    item.command = action;
    return item;
}

Item separator() {
    Item item;
    item.separator = true;
    return item;
}

// The one line of a recent submenu with no entries: disabled and without a command, it only
// informs.
Item noRecentGIFs() {
    Item item = command("statusBar.menu.noRecentGIFs", "No Recent GIFs", "", "", Command::none);
    item.enabled = false;
    return item;
}

} // namespace

// The result has three items in the same order for every phase. Outside idle the first is replaced
// and the other two are hidden, not removed, so positions stay the same.
std::vector<Item> recordingItems(RecordingPhase phase) {
    std::vector<Item> items = {
        command("statusBar.menu.recordRegion", "Record Region", "R", "viewfinder", Command::recordRegion),
        command("statusBar.menu.recordWindow", "Record Window", "W", "macwindow", Command::recordWindow),
        command("statusBar.menu.recordFullScreen", "Record Full Screen", "F", "rectangle.inset.filled",
                Command::recordFullScreen),
    };
    // Refers into the vector, so nothing may be added to `items` while it is in use.
    Item& first = items.front();
    switch (phase) {
    case RecordingPhase::idle:
        return items;
    case RecordingPhase::selecting:
    case RecordingPhase::ready:
        // The command stays recordRegion in every phase, with the same R shortcut; only key, title
        // and symbol change. Whoever carries it out must go by the current phase to tell starting
        // from cancelling, stopping or discarding.
        first = command("statusBar.menu.cancelSelection", "Cancel Selection", "R", "xmark.circle.fill",
                        Command::recordRegion);
        break;
    case RecordingPhase::countdown:
        first = command("statusBar.menu.cancelRecording", "Cancel Recording", "R", "xmark.circle.fill",
                        Command::recordRegion);
        break;
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        first = command("statusBar.menu.stopAndCopy", "Stop Recording and Copy", "R", "stop.circle.fill",
                        Command::recordRegion);
        break;
    case RecordingPhase::encoding:
        first = command("statusBar.menu.discardRecording", "Discard Recording...", "R", "xmark.circle.fill",
                        Command::recordRegion);
        break;
    }
    items[1].visible = false;
    items[2].visible = false;
    return items;
}

std::vector<Item> buildMenu() {
    Item recent = command(kRecentGIFsKey, "Recent GIFs", "", "clock.arrow.circlepath", Command::none);
    // Stands in until the entries are known, so the submenu is never empty.
    recent.submenu = {noRecentGIFs()};

    Item help = command(kHelpKey, "Help", "", "questionmark.circle", Command::none);
    Item crash = command(kReportLastCrashKey, "Report Last Crash", "", "exclamationmark.bubble",
                         Command::reportLastCrash);
    // Must be set before the list below copies `crash`; a later change to the local variable would
    // not reach the menu. The same holds for `recent` and `help`, which are copied into the menu
    // with their submenus.
    crash.visible = false;
    help.submenu = {command("statusBar.menu.exportDiagnostics", "Export Diagnostics...", "", "doc.zipper",
                            Command::exportDiagnostics),
                    crash};

    // The application's Command key is Ctrl here; the recording letters have no modifier.
    std::vector<Item> menu = recordingItems(RecordingPhase::idle);
    menu.insert(menu.end(), {
        separator(),
        command("statusBar.menu.openGIF", "Open GIF...", "Ctrl+O", "photo.on.rectangle", Command::openGIF),
        recent,
        separator(),
        help,
        separator(),
        command("menu.openHome", "Show Dashboard", "", "", Command::openHome),
        command("statusBar.menu.settings", "Settings...", "Ctrl+,", "", Command::openSettings),
        separator(),
        command("statusBar.menu.quit", "Quit Movlark", "Ctrl+Q", "", Command::quit),
    });
    return menu;
}

std::vector<Item> buildRecentGIFsSubmenu(const std::vector<GIFHistoryEntry>& entries,
                                         const DateFormatter& formatDate) {
    if (entries.empty()) return {noRecentGIFs()};
    std::vector<Item> items;
    // Takes entries from the front in the order given, so the caller decides which ones count as
    // recent.
    for (std::size_t index = 0; index < entries.size() && index < kRecentLimit; ++index) {
        const GIFHistoryEntry& entry = entries[index];
        Item item;
        // The key names the position, not the entry: after the list changes, the same key can
        // stand for another GIF. The entry itself is identified by the `entryID` of the submenu's
        // items.
        item.key = "statusBar.menu.recent." + std::to_string(index);
        item.title = LibraryEntryFormatter::displayName(entry.filename) + " \u2014 " + formatDate(entry.createdAt);
        // Taken by value because the elements of an initializer list are const: the copy can be
        // given its entry and then moved.
        for (Item sub :
             {command("statusBar.menu.copyToClipboard", "Copy to Clipboard", "", "doc.on.doc",
                      Command::copyRecent),
              command("statusBar.menu.share", "Share...", "", "square.and.arrow.up", Command::shareRecent),
              command("statusBar.menu.showInFinder", "Show in File Manager", "", "folder",
                      Command::revealRecent)}) {
            sub.entryID = entry.id;
            item.submenu.push_back(std::move(sub));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Gives the date in the local time zone with English month names, whatever the language of the
// menu, such as "Mar 5, 2000 at 3:07 PM". A time that cannot be converted gives an empty string.
std::string formatRecentDate(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Hours 0 and 12 both read as 12, so 0:05 becomes 12:05 AM, and 13 becomes 1.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    // Room for two digits and the terminator; tm_min is at most 59.
    char minutes[3];
    std::snprintf(minutes, sizeof minutes, "%02d", local.tm_min);
    // tm_mon counts from 0 and so indexes the table directly, while tm_year counts from 1900: 100
    // stands for 2000.
    return std::string(kMonths[local.tm_mon]) + " " + std::to_string(local.tm_mday) + ", " +
           std::to_string(local.tm_year + 1900) + " at " + std::to_string(hour12) + ":" + minutes +
           (local.tm_hour < 12 ? " AM" : " PM");
}

} // namespace movlark::StatusMenuModel
