/*
 * Presses a button in an application's dialog by its title. The application is chosen by process
 * id or by name, its windows are put in search order with a dialog first, and each is searched
 * breadth-first until a button matches and is pressed. A missing bus, application or window is
 * reported as noDialog; a button that is not found or does not press is reported as noButton.
 */
#include "Driving/ATSPIDialogButtonPresser.hpp"

#include "Foundation/UTF8Text.hpp"
#include "Driving/ATSPIBus.hpp"
#include "Driving/ATSPINode.hpp"
#include "Driving/ApplicationCatalog.hpp"

#include <atspi/atspi.h>

namespace movlark {

namespace {

// The modal flag also admits windows whose role is not one of the dialog roles.
bool isDialog(const ATSPIBus::Window& window) {
    return window.modal || window.role == ATSPI_ROLE_DIALOG || window.role == ATSPI_ROLE_ALERT ||
           window.role == ATSPI_ROLE_FILE_CHOOSER;
}

// The windows to search, in order: the dialog, then the front window.
std::vector<ATSPIBus::ObjectRef> searchOrder(const std::vector<ATSPIBus::Window>& windows) {
    std::vector<ATSPIBus::ObjectRef> order;
    const ATSPIBus::Window* dialog = nullptr;
    // The first dialog wins unless it is hidden and a later one is shown: of hidden A, shown B and
    // shown C, B is taken.
    for (const ATSPIBus::Window& window : windows)
        if (isDialog(window) && (!dialog || (window.showing && !dialog->showing))) dialog = &window;
    if (dialog) order.push_back(dialog->ref);
    // The active window, else the first shown one, else simply the first in the list, so a
    // non-empty list always yields something to search.
    const ATSPIBus::Window* front = nullptr;
    for (const ATSPIBus::Window& window : windows)
        if (window.active) {
            front = &window;
            break;
        }
    if (!front)
        for (const ATSPIBus::Window& window : windows)
            if (window.showing) {
                front = &window;
                break;
            }
    if (!front && !windows.empty()) front = &windows.front();
    // A dialog that is itself the front window is listed once, so it is not searched twice.
    if (front && !(dialog && front->ref == dialog->ref)) order.push_back(front->ref);
    return order;
}

// The first push button, breadth-first, whose trimmed name equals one of `buttons` without regard
// to case; the title it matched goes to `matched`.
std::shared_ptr<AXNode> findButton(const std::shared_ptr<ATSPINode>& window, const std::vector<std::string>& buttons,
                                   std::string& matched) {
    std::vector<std::shared_ptr<AXNode>> level{window};
    int seen = 0;
    while (!level.empty() && seen < ATSPIDialogButtonPresser::maxSearchNodes) {
        // Cuts the level to what is left of the node budget: with 10 nodes left and 50 in the
        // level, the first 10 are read. The loop condition keeps the difference above zero.
        if (level.size() > static_cast<std::size_t>(ATSPIDialogButtonPresser::maxSearchNodes - seen))
            level.resize(static_cast<std::size_t>(ATSPIDialogButtonPresser::maxSearchNodes - seen));
        std::vector<AXNodeReading> readings = window->readLevel(level);
        std::vector<std::shared_ptr<AXNode>> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            ++seen;
            if (readings[i].role == "AXButton" && dynamic_cast<ATSPINode*>(level[i].get())) {
                const std::string title(UTF8Text::trimmedWhitespace(readings[i].title));
                // Position in the tree decides, not the order of `buttons`: asked for "OK" and
                // "Cancel", a window that has Cancel first gives Cancel.
                for (const std::string& button : buttons)
                    if (ApplicationCatalog::caseFoldedEquals(title, button)) {
                        matched = button;
                        return level[i];
                    }
            }
            for (auto& child : readings[i].children)
                next.push_back(std::move(child));
        }
        level = std::move(next);
    }
    return nullptr;
}

} // namespace

DialogButtonPresser::Result ATSPIDialogButtonPresser::press(const std::string& app,
                                                            std::optional<int32_t> pid,
                                                            const std::string& button) {
    // The caller named the one title itself, so the matched title is dropped.
    std::string pressed;
    return pressAny(app, pid, {button}, pressed);
}

DialogButtonPresser::Result ATSPIDialogButtonPresser::pressAny(const std::string& app, std::optional<int32_t> pid,
                                                               const std::vector<std::string>& buttons,
                                                               std::string& pressed) {
    std::shared_ptr<ATSPIBus> bus = ATSPIBus::shared();
    if (!bus) return Result::noDialog;
    std::optional<ATSPIBus::Application> application;
    // A given process id settles the choice alone; the name is not tried when that process is not
    // on the bus. Without an id, the first match in the registry's order is taken.
    if (pid) {
        application = bus->application(*pid);
    } else {
        for (ATSPIBus::Application& candidate : bus->applications())
            if (ApplicationCatalog::caseFoldedContains(candidate.name, app)) {
                application = std::move(candidate);
                break;
            }
    }
    if (!application) return Result::noDialog;
    const std::vector<ATSPIBus::ObjectRef> order = searchOrder(bus->windows(application->ref));
    if (order.empty()) return Result::noDialog;
    for (const ATSPIBus::ObjectRef& ref : order) {
        std::string matched;
        std::shared_ptr<AXNode> found = findButton(std::make_shared<ATSPINode>(bus, ref), buttons, matched);
        if (!found) continue;
        try {
            found->performPress();
            // Set only after the press went through; on every other outcome the caller's string is
            // left as it was.
            pressed = matched;
            return Result::clicked;
        } catch (const std::exception&) {
            // A failed press ends the search, so a same-named button in the next window is not
            // pressed instead.
            return Result::noButton; // found but would not press: the caller warns as for no button
        }
    }
    return Result::noButton;
}

} // namespace movlark
