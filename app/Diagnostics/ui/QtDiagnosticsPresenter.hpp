#pragma once

#include "Diagnostics/DiagnosticsPresenter.hpp"

namespace movlark {

// The diagnostics dialogs as Qt shows them: application-modal message boxes (object name
// "diagnosticsAlert", buttons named by their text keys), the save panel in front of the other
// windows starting in the Downloads folder, and the file manager through Workspace.
class QtDiagnosticsPresenter : public DiagnosticsPresenter {
public:
    void presentInfo(const std::string& title, const std::string& body) override;
    std::size_t presentChoice(const std::string& title, const std::string& body,
                              const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& suggestedName) override;
    void reveal(const std::filesystem::path& file) override;
};

} // namespace movlark
