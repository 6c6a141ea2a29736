#pragma once

namespace movlark {

class WorkQueue;

// The running application's queue for work that blocks (an X round trip, a D-Bus call). The
// composition root owns it and publishes it here for the windows that can also open without the
// application (their own tests); those fall back to a queue of their own when there is none.
// Set and read on the GUI thread.
namespace BackgroundQueue {
WorkQueue* application();
void publish(WorkQueue* queue);
} // namespace BackgroundQueue

} // namespace movlark
