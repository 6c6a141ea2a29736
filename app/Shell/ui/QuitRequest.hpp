#pragma once

#include <chrono>
#include <functional>

namespace movlark::QuitRequest {

// Quits the program: SIGTERM, SIGHUP, SIGINT, the tray's Quit and a restart all come here. Open
// modal dialogs and sheets are put away first (a dialog running its own loop returns to its caller
// as cancelled). Then, when the deferral (below) has work a quit would lose, the program waits for
// it, at most kDeferralLimit; a second request while it waits quits at once. Last the final step
// runs and the windows are closed as Qt's quit closes them (their close handling runs: frames are
// saved, editors drop their temporary files), and the event loop ends even when a window refuses
// to close. GUI thread; does nothing outside the event loop.
void quit();

// Work a quit should finish first: called once per quit, after the modal dialogs are put away;
// returns true when it will call `proceed` once that work is done (the quit then waits), false
// when there is nothing to wait for. Empty: none. GUI thread.
using Deferral = std::function<bool(std::function<void()> proceed)>;
void setDeferral(Deferral deferral);

// Runs once just before the windows are closed, whether or not the deferral's work finished.
void setFinalStep(std::function<void()> step);

// How long a quit waits for the deferral's work before it quits without it.
inline constexpr std::chrono::seconds kDeferralLimit{15};

// True while a quit waits for the deferral's work.
bool isWaiting();

} // namespace movlark::QuitRequest
