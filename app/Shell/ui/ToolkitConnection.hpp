#pragma once

struct xcb_connection_t;

namespace movlark {

// Capture leaves our own windows out of recordings, and Qt creates its windows on its own X
// connection: this registers that connection's resource-id range with OwnWindows. Does nothing on
// other platforms (offscreen). Call once, after the QApplication exists.
void registerToolkitConnection();

// Qt's own X connection, on which our windows live: requests about them (shapes, grabs, hints)
// must go through it to be ordered with Qt's. nullptr before the QApplication exists or on
// another platform (offscreen). GUI thread.
xcb_connection_t* toolkitConnection();

} // namespace movlark
