#pragma once

namespace movlark {

// Whether animated transitions are skipped now: the preference says reduced, or says to follow
// the desktop and the desktop asks for less motion. Asked at each transition.
bool reducedMotionInForce();

} // namespace movlark
