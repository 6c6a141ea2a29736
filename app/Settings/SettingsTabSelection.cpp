/*
 * Keeps the settings tab last chosen and tells the registered observers of a change, in the order
 * they were added.
 */
#include "Settings/SettingsTabSelection.hpp"

#include <vector>

namespace movlark {

std::string_view rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return "general";
    case SettingsTab::appearance:
        return "appearance";
    case SettingsTab::about:
        break;
    }
    return "about";
}

SettingsTabSelection& SettingsTabSelection::shared() {
    static SettingsTabSelection selection;
    return selection;
}

void SettingsTabSelection::setSelected(SettingsTab tab) {
    // Setting the tab already selected calls nobody, so an observer may set it again without
    // starting a loop.
    if (tab == selected_) return;
    selected_ = tab;
    // A copy: an observer may remove itself.
    std::vector<std::function<void(SettingsTab)>> observers;
    for (const auto& [token, observer] : observers_)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(tab);
}

uint64_t SettingsTabSelection::addObserver(std::function<void(SettingsTab)> observer) {
    // Tokens only grow: the first observer gets 1, the next 2, and none is reused.
    observers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

void SettingsTabSelection::removeObserver(uint64_t token) {
    observers_.erase(token);
}

} // namespace movlark
