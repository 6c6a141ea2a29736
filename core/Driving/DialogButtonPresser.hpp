#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// Presses a button, found by its title, in a dialog of another application: a sheet-like
// dialog of its front window first, then the window itself. The window manager's dialog
// commands go through it after the Accessibility check. Blocking; never throws (a failure to
// reach the application counts as no dialog).
class DialogButtonPresser {
public:
    enum class Result {
        clicked,  // the button was found and pressed
        noDialog, // the application has no window to search
        noButton, // no button with that title
    };

    virtual ~DialogButtonPresser() = default;
    // `pid`: the application's process when it is known to run; none leaves the lookup to the
    // application name.
    virtual Result press(const std::string& app, std::optional<int32_t> pid, const std::string& button) = 0;
    // The same for the first button found whose title is any of `buttons`, searched as press
    // searches; the title it matched goes to `pressed` when it was clicked. By default press for
    // each title in turn.
    virtual Result pressAny(const std::string& app, std::optional<int32_t> pid,
                            const std::vector<std::string>& buttons, std::string& pressed);

    // The presser used when none is given: the one over AT-SPI (ATSPIDialogButtonPresser).
    static std::shared_ptr<DialogButtonPresser> standard();
};

} // namespace movlark
