#pragma once

namespace movlark::QuitRequest {

// Quits the program now: SIGTERM, the tray's Quit and a restart all come here. Open modal
// dialogs and sheets are put away first (a dialog running its own loop returns to its caller as
// cancelled), then the windows are closed as Qt's quit closes them (their close handling runs:
// frames are saved, editors drop their temporary files), and the event loop ends even when a
// window refuses to close: one request is always enough. GUI thread; does nothing outside the
// event loop.
void quit();

} // namespace movlark::QuitRequest
