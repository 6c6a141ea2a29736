/*
 * Replaces the dialogs with text lines and fixed answers, so code written against the presenter
 * runs unattended; each line is flushed at once and can be followed live.
 */
#include "Diagnostics/ScriptedDiagnosticsPresenter.hpp"

#include <algorithm>

namespace movlark {

void ScriptedDiagnosticsPresenter::presentInfo(const std::string& title, const std::string& body) {
    out_ << "alert: " << title << " | " << body << std::endl;
}

std::size_t ScriptedDiagnosticsPresenter::presentChoice(const std::string& title, const std::string& body,
                                                        const std::vector<std::string>& buttons) {
    out_ << "alert: " << title << " | " << body << std::endl;
    // With a choice of 5 and two buttons the answer is 1. The empty list is handled first because
    // size() - 1 would wrap around to a huge index.
    return buttons.empty() ? 0 : std::min(choice_, buttons.size() - 1);
}

std::optional<std::filesystem::path>
ScriptedDiagnosticsPresenter::chooseSaveLocation(const std::string& suggestedName) {
    out_ << "save-panel: " << suggestedName << std::endl;
    return saveLocation_;
}

void ScriptedDiagnosticsPresenter::reveal(const std::filesystem::path& file) {
    out_ << "reveal " << file.string() << std::endl;
}

} // namespace movlark
