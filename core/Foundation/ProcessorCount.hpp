#pragma once

namespace movlark {

// The processors this process may run on: its CPU affinity (what taskset, a container's cpuset or
// a scheduler gave it), not every processor of the machine; at least 1. Work spread over more
// threads than that only takes turns on the same processors and pays for the switching.
unsigned usableProcessorCount();

} // namespace movlark
