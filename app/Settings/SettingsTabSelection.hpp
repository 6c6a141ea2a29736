#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace movlark {

enum class SettingsTab { general, appearance, about };

// "general", "appearance", "about" (the tabs' trace names: "settings.tab.general").
std::string_view rawValue(SettingsTab tab);

// The settings tab shown, for the whole process: it outlives each settings window, so a window
// opens on the tab last shown, and a caller can ask for a tab while the window is open. Starts at
// general. Observers are called synchronously after each change. Main thread.
class SettingsTabSelection {
public:
    static SettingsTabSelection& shared();

    SettingsTab selected() const { return selected_; }
    void setSelected(SettingsTab tab);

    // Returns a token for removeObserver().
    uint64_t addObserver(std::function<void(SettingsTab)> observer);
    void removeObserver(uint64_t token);

private:
    SettingsTab selected_ = SettingsTab::general;
    std::map<uint64_t, std::function<void(SettingsTab)>> observers_;
    uint64_t nextToken_ = 1;
};

} // namespace movlark
