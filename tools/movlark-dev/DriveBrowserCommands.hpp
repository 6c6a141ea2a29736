#pragma once

#include "Driving/AXDriver.hpp"
#include "Driving/CDPDriver.hpp"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace movlark::dev {

// The browser, application and element verbs of an interactive drive session, one command per
// call:
//   browser URL [PORT]      → ok PORT PID
//   ax PID                  → ok (the element verbs then act on that application over AT-SPI)
//   navigate URL | viewport W H | zoom TARGET SCALE | calibrate X Y W H | close → ok
//   region                  → ok X,Y,W,H
//   resolve TARGET | click TARGET | fill TARGET TEXT | wait-for TARGET SECONDS → ok X,Y,W,H
//   list LIMIT              → ROLE<TAB>TEXT<TAB>SELECTOR<TAB>X,Y,W,H per element, then ok N
// Failures print "error: DESCRIPTION". A new browser or application replaces (and closes) the
// previous one.
class DriveBrowserCommands {
public:
    // `launcher` starts the browsers (tests pass a fake); it must outlive this object.
    explicit DriveBrowserCommands(bool headless, ChromeLauncher& launcher = ChromeLauncher::system());
    ~DriveBrowserCommands();

    // False when the verb (words[0]) is not one of these; then nothing is printed.
    bool handle(const std::vector<std::string>& words, std::ostream& out);
    // Closes the driver and its browser, if any (end of input, SIGINT, SIGTERM).
    void closeAll();

private:
    void run(const std::vector<std::string>& words, std::ostream& out);
    DemoDriver& driver();

    bool headless_;
    ChromeLauncher& launcher_;
    std::unique_ptr<CDPDriver> browser_;
    std::unique_ptr<AXDriver> application_;
};

} // namespace movlark::dev
