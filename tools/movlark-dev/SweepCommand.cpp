#include "Command.hpp"

#include "Encoding/DiskFrameWriter.hpp"
#include "Platform/TempFolder.hpp"

#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Runs the launch-time sweep of orphaned frame files on the private temporary folder (files
// older than an hour) and prints how many it removed.
int runSweep(const Args&) {
    std::cout << DiskFrameWriter::sweepOrphans(TempFolder::privateFolder(), 3600) << "\n";
    return 0;
}

const Registration registration({"sweep", "sweep", {}, runSweep});

} // namespace
} // namespace movlark::dev
