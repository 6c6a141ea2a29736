#pragma once

#include "Driving/DialogButtonPresser.hpp"

namespace movlark {

// Presses dialog buttons over AT-SPI. The application is the one of `pid` on the accessibility
// bus, or without a pid the first whose accessible name contains `app` (Unicode case folding).
// Its dialog is a top-level child with the role dialog, alert or file chooser, or the MODAL state;
// it is searched first, then the active window (else the first window). The button is a push
// button whose trimmed name equals `button` without regard to case, pressed by its action. Names
// and titles are only compared, never put into any text that is run.
class ATSPIDialogButtonPresser : public DialogButtonPresser {
public:
    // The searches stop after this many nodes per window.
    static constexpr int maxSearchNodes = 5000;

    Result press(const std::string& app, std::optional<int32_t> pid, const std::string& button) override;
    // One search over the windows for any of the titles.
    Result pressAny(const std::string& app, std::optional<int32_t> pid, const std::vector<std::string>& buttons,
                    std::string& pressed) override;
};

} // namespace movlark
