#pragma once

#include "Diagnostics/DiagnosticsPresenter.hpp"

#include <ostream>

namespace movlark {

// Answers the diagnostics dialogs without a screen and prints what a person would have seen, one
// line each: "alert: TITLE | BODY", "save-panel: NAME", "reveal PATH". Choices are answered with
// the button at `choice` (when there are fewer buttons, the last); the save panel with
// `saveLocation` (none: cancelled).
class ScriptedDiagnosticsPresenter : public DiagnosticsPresenter {
public:
    ScriptedDiagnosticsPresenter(std::ostream& out, std::size_t choice,
                                 std::optional<std::filesystem::path> saveLocation = std::nullopt)
        : out_(out), choice_(choice), saveLocation_(std::move(saveLocation)) {}

    void presentInfo(const std::string& title, const std::string& body) override;
    std::size_t presentChoice(const std::string& title, const std::string& body,
                              const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& suggestedName) override;
    void reveal(const std::filesystem::path& file) override;

private:
    std::ostream& out_;
    std::size_t choice_;
    std::optional<std::filesystem::path> saveLocation_;
};

} // namespace movlark
