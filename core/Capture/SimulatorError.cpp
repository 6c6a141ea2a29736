/*
 * Turns each kind of Simulator capture failure into one readable message. The static factories
 * wrap their arguments in the matching variant alternative and pass it to the constructor, which
 * builds the text once and stores it beside the case. Reading the message later therefore formats
 * nothing.
 */
#include "Capture/SimulatorError.hpp"
#include "Types/Overload.hpp"

namespace movlark {

namespace {


// The booted devices as "\nBooted simulators:\n  NAME (UDID)" lines; empty when none is booted.
std::string candidateList(const std::vector<SimulatorDevice>& devices) {
    // Stays empty until the first booted device, so it doubles as the flag for writing the heading
    // once. One booted device gives the heading and one indented line; none gives an empty string,
    // and the caller's sentence ends cleanly.
    std::string text;
    for (const SimulatorDevice& device : devices) {
        if (!device.isBooted) continue;
        if (text.empty()) text = "\nBooted simulators:";
        text += "\n  " + device.name + " (" + device.udid + ")";
    }
    return text;
}

// Each alternative of Case needs its own lambda here: a new one without a handler does not
// compile.
std::string describe(const SimulatorError::Case& value) {
    using E = SimulatorError;
    return std::visit(
        Overload{
            [](const E::NoBootedDevice& e) {
                return "No booted simulator. Boot one in Xcode, or run 'xcrun simctl boot <udid>'." +
                       candidateList(e.devices);
            },
            [](const E::DeviceNotFound& e) {
                return "No simulator matching '" + e.query + "'." + candidateList(e.devices);
            },
            [](const E::NotBooted& e) {
                return "Simulator '" + e.device.name + "' (" + e.device.udid +
                       ") is not booted. Run 'xcrun simctl boot " + e.device.udid + "' first.";
            },
            [](const E::RecordingFailed& e) { return "Simulator recording failed: " + e.message; },
            [](const E::AudioUnsupported&) {
                // Wrapped in std::string because std::visit requires every handler to return the
                // same type.
                return std::string("simctl captures no audio, so --audio cannot be combined with "
                                   "--simulator. Record the Simulator "
                                   "window with --app Simulator if you need system audio, at the cost of "
                                   "native resolution.");
            },
        },
        value);
}

} // namespace

// Reads value_ rather than the moved-from parameter, which relies on value_ being declared before
// description_.
SimulatorError::SimulatorError(Case value) : value_(std::move(value)), description_(describe(value_)) {}

SimulatorError SimulatorError::noBootedDevice(std::vector<SimulatorDevice> devices) {
    return SimulatorError(NoBootedDevice{std::move(devices)});
}
SimulatorError SimulatorError::deviceNotFound(std::string query, std::vector<SimulatorDevice> devices) {
    return SimulatorError(DeviceNotFound{std::move(query), std::move(devices)});
}
SimulatorError SimulatorError::notBooted(SimulatorDevice device) {
    return SimulatorError(NotBooted{std::move(device)});
}
SimulatorError SimulatorError::recordingFailed(std::string message) {
    return SimulatorError(RecordingFailed{std::move(message)});
}
SimulatorError SimulatorError::audioUnsupported() {
    return SimulatorError(AudioUnsupported{});
}

} // namespace movlark
