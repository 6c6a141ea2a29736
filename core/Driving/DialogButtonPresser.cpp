/*
 * Supplies the default way to try several button titles through the virtual press, and hands out
 * one shared AT-SPI presser, created on first request.
 */
#include "Driving/DialogButtonPresser.hpp"

#include "Driving/ATSPIDialogButtonPresser.hpp"

namespace movlark {

DialogButtonPresser::Result DialogButtonPresser::pressAny(const std::string& app, std::optional<int32_t> pid,
                                                          const std::vector<std::string>& buttons,
                                                          std::string& pressed) {
    // Stands as the answer for an empty title list.
    Result result = Result::noDialog;
    for (const std::string& button : buttons) {
        result = press(app, pid, button);
        if (result == Result::clicked) {
            pressed = button;
            break;
        }
        // Without a window the remaining titles cannot match either; noButton goes on to the next
        // title.
        if (result == Result::noDialog) break;
    }
    return result;
}

std::shared_ptr<DialogButtonPresser> DialogButtonPresser::standard() {
    static const auto presser = std::make_shared<ATSPIDialogButtonPresser>();
    return presser;
}

} // namespace movlark
