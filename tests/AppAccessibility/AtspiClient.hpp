#pragma once

#include <atspi/atspi.h>

namespace movlark::test {

// This process as a client of the accessibility bus (a screen reader's side of it) for one test:
// libatspi's connection is process-wide and atspi_init() answers "already done" to the next
// test, so each test connects here and disconnects again as it ends.
class AtspiClient {
public:
    AtspiClient() : connected_(atspi_init() == 0) {}
    ~AtspiClient() {
        if (connected_) atspi_exit();
    }
    AtspiClient(const AtspiClient&) = delete;
    AtspiClient& operator=(const AtspiClient&) = delete;

    bool connected() const { return connected_; }

private:
    bool connected_;
};

} // namespace movlark::test
