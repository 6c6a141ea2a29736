#pragma once

#include "Capture/SimulatorDevice.hpp"
#include "Types/Geometry.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace movlark {

// How the host controls the iOS Simulator. This library declares and calls it but has no real
// implementation: the host tool that runs the MCP server or the script engine supplies one.
//
// Every operation blocks until done and reports failure by throwing; the error reaches the
// caller of the recorder or session unchanged (except a failed stop, which the recorder keeps).
// One driver is shared by a whole MCP session or script run: it is called from any thread, and
// takeScreenshot() and deviceWindowFrame() must work while a recording of the same device runs.
class SimulatorDriver {
public:
    virtual ~SimulatorDriver() = default;

    // Every device the host knows, booted or not.
    virtual std::vector<SimulatorDevice> listDevices() = 0;

    // Starts recording the device's framebuffer (native resolution, no audio) into `to`, a
    // not-yet-existing ".mp4" path in the private temporary folder. On return the recording runs.
    virtual void startVideoRecording(const std::string& udid, const std::filesystem::path& to) = 0;

    // Ends the recording the last startVideoRecording() began. On return the movie file is
    // complete and readable.
    virtual void stopVideoRecording() = 0;

    // Writes one image of the device's current screen, at its native pixel size (the pixel space
    // taps use), to `to`, a not-yet-existing ".png" path in the private temporary folder.
    virtual void takeScreenshot(const std::string& udid, const std::filesystem::path& to) = 0;

    // The on-screen frame of the Simulator window showing the device, in global display points
    // (origin top-left of the main display, y down): the space of region capture and of clicks.
    virtual Rect deviceWindowFrame(const std::string& udid) = 0;
};

} // namespace movlark
