#pragma once

#include "Capture/CaptureWindow.hpp"

namespace movlark {

// `window` with the title bar it draws itself (when it draws one and its application is on the
// accessibility bus) counted in its titleBarHeight; any other window unchanged. Asks the
// accessibility bus only for a window that draws its own title bar.
CaptureWindow withClientSideTitleBar(CaptureWindow window);

} // namespace movlark
