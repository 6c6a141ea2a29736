#pragma once

namespace movlark {

// Capture leaves our own windows out of recordings, and Qt creates its windows on its own X
// connection: this registers that connection's resource-id range with OwnWindows. Does nothing on
// other platforms (offscreen). Call once, after the QApplication exists.
void registerToolkitConnection();

} // namespace movlark
