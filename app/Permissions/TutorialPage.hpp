#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// The three pages of the first-run tutorial, in order.
enum class TutorialPage { hotkey = 0, selectArea = 1, clipboard = 2 };

inline constexpr std::array<TutorialPage, 3> kAllTutorialPages = {
    TutorialPage::hotkey, TutorialPage::selectArea, TutorialPage::clipboard};

int rawValue(TutorialPage page);
std::optional<TutorialPage> tutorialPageFromRawValue(int raw);
// "hotkey", "selectArea", "clipboard".
std::string_view caseName(TutorialPage page);

// The page's title, looked up by key with its English default. Fixed: it does not follow a
// changed shortcut.
std::string title(TutorialPage page);
// The page's caption as written, with "**…**" marking the words shown strong.
std::string_view captionMarkdown(TutorialPage page);

} // namespace movlark
