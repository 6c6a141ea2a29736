#pragma once

#include <string>

namespace movlark::test {

// A listener on 127.0.0.1:port that nothing should reach (a browser must never be driven through
// a fixed, guessable port); non-blocking, so a later accept() tells whether anything came.
// -1 when the port is taken.
int quietLoopbackListener(int port);

// Whether any running process has `text` in its command line (a browser's profile folder, to
// see that none of a run's browsers is left).
bool anyProcessMentions(const std::string& text);

} // namespace movlark::test
