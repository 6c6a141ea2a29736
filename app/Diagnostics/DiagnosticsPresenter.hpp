#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// What the diagnostics operations show the user: informational alerts, a confirmation, the save
// panel of an export and revealing its result. The application uses the Qt dialogs
// (QtDiagnosticsPresenter); the developer tool and tests answer headless
// (ScriptedDiagnosticsPresenter). Every call is made on the main thread and blocks until the
// user has answered.
class DiagnosticsPresenter {
public:
    virtual ~DiagnosticsPresenter() = default;

    // An informational alert with the single button "diagnostics.ok".
    virtual void presentInfo(const std::string& title, const std::string& body) = 0;
    // An alert with `buttons` in this order; returns the index of the one chosen.
    virtual std::size_t presentChoice(const std::string& title, const std::string& body,
                                      const std::vector<std::string>& buttons) = 0;
    // A save panel for a zip archive suggesting `suggestedName`; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const std::string& suggestedName) = 0;
    // Shows the file selected in the file manager.
    virtual void reveal(const std::filesystem::path& file) = 0;
};

} // namespace movlark
