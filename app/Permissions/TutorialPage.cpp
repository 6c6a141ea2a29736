/*
 * Maps tutorial pages to integers and back, and supplies their names and wording. Titles are
 * looked up through Localizer with an English default, while captions are returned directly as
 * English literals. The returns after the switches serve only a value outside the three
 * enumerators.
 */
#include "Permissions/TutorialPage.hpp"

#include "Shell/Localizer.hpp"

namespace movlark {

int rawValue(TutorialPage page) {
    return static_cast<int>(page);
}

std::optional<TutorialPage> tutorialPageFromRawValue(int raw) {
    // The bounds are the first and last enumerator values, so 2 gives `clipboard` while -1 and 3
    // give no page. A page added to the enum needs the upper bound raised too.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<TutorialPage>(raw);
}

std::string_view caseName(TutorialPage page) {
    switch (page) {
    case TutorialPage::hotkey:
        return "hotkey";
    case TutorialPage::selectArea:
        return "selectArea";
    case TutorialPage::clipboard:
        return "clipboard";
    }
    return "hotkey";
}

std::string title(TutorialPage page) {
    switch (page) {
    case TutorialPage::hotkey:
        return Localizer::text("tutorial.hotkey.title", "Press Shift+Super+6 to Record");
    case TutorialPage::selectArea:
        return Localizer::text("tutorial.selectArea.title", "Drag to Select");
    case TutorialPage::clipboard:
        return Localizer::text("tutorial.clipboard.title", "Copied Automatically");
    }
    return {};
}

// The view points into a string literal, so it stays valid for the whole run. The "**" markers are
// still in the text, and the caller has to interpret them.
std::string_view captionMarkdown(TutorialPage page) {
    switch (page) {
    case TutorialPage::hotkey:
        return "Use the **keyboard shortcut** anytime to start a new GIF recording.";
    case TutorialPage::selectArea:
        return "**Draw a rectangle** around the area you want to capture. Use the controls to **pause** or "
               "**stop**.";
    case TutorialPage::clipboard:
        return "Hit **Stop** and your GIF is **copied to the clipboard** — paste it straight into Slack, "
               "Gmail, "
               "Confluence, Messenger, and more. No files to find or attach. Want a file instead? Hit "
               "**Save**.";
    }
    return {};
}

} // namespace movlark
