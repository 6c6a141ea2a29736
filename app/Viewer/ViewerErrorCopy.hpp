#pragma once

#include <exception>
#include <string>

namespace movlark {

// The alert texts for a file the viewer cannot show: a short title and guidance for each of the
// decoder's errors (their payloads, the path and the frame count, are not shown), and for any
// other failure "Cannot Open GIF" with the failure's own description.
struct ViewerErrorCopy {
    std::string title;
    std::string guidance;

    static ViewerErrorCopy forError(std::exception_ptr error);
    // A movie goes to the desktop's video player, and no opener could be started.
    static ViewerErrorCopy forMissingPlayer();
};

} // namespace movlark
