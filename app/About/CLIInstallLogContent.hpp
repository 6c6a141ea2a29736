#pragma once

#include "About/CLIInstallErrorKind.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// The inputs of the install log sheet, which holds no state of its own: the presenter rebuilds
// it from these whenever one changes.
struct CLIInstallLogInputs {
    std::vector<std::string> lines;
    bool isInstalling = false;
    bool isUpdate = false;
    bool didSucceed = false;
    CLIInstallErrorKind errorKind = CLIInstallErrorKind::none;
    std::optional<std::string> pathFixDir;
    bool pathFixed = false;
    bool hasFixPath = false;  // an "Add to PATH" action was given
    bool hasCopyPath = false; // a "Copy export line" action was given
};

// What the sheet shows for its inputs, without the widgets.
struct CLIInstallLogContent {
    enum class Header { inProgress, complete, failed };
    enum class PathBlock { none, updated, actions };

    struct Text {
        std::string_view key;
        std::string_view english;
    };

    static Header header(const CLIInstallLogInputs& in);
    static Text title(const CLIInstallLogInputs& in);
    static bool showsAutomationButton(const CLIInstallLogInputs& in);
    static PathBlock pathBlock(const CLIInstallLogInputs& in);
    // "Cancel" (Escape) during a run, else "Done" (Return).
    static Text closeButton(const CLIInstallLogInputs& in);
    // Lines that begin with "Error" (exactly) are shown in red.
    static bool isErrorLine(std::string_view line) { return line.substr(0, 5) == "Error"; }
};

} // namespace movlark
