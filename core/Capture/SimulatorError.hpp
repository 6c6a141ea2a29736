#pragma once

#include "Capture/SimulatorDevice.hpp"

#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace movlark {

// The error of Simulator capture. Carries its case; what() and errorDescription() give the
// human-readable message.
class SimulatorError : public std::exception {
public:
    // No device was asked for and not exactly one device is booted. `devices` is the whole list
    // the driver gave; the booted ones are named in the message as candidates.
    struct NoBootedDevice {
        std::vector<SimulatorDevice> devices;
        friend bool operator==(const NoBootedDevice&, const NoBootedDevice&) = default;
    };
    // No device's udid or name matches the requested text (`query`).
    struct DeviceNotFound {
        std::string query;
        std::vector<SimulatorDevice> devices;
        friend bool operator==(const DeviceNotFound&, const DeviceNotFound&) = default;
    };
    // The requested device exists but is not running.
    struct NotBooted {
        SimulatorDevice device;
        friend bool operator==(const NotBooted&, const NotBooted&) = default;
    };
    // Every failure this system raises itself with a message: an unreadable device list,
    // calibration and tap refusals.
    struct RecordingFailed {
        std::string message;
        friend bool operator==(const RecordingFailed&, const RecordingFailed&) = default;
    };
    // For the host tool: its audio option cannot be combined with Simulator capture. Nothing in
    // this system raises it.
    struct AudioUnsupported {
        friend bool operator==(const AudioUnsupported&, const AudioUnsupported&) = default;
    };

    using Case = std::variant<NoBootedDevice, DeviceNotFound, NotBooted, RecordingFailed, AudioUnsupported>;

    explicit SimulatorError(Case value);

    static SimulatorError noBootedDevice(std::vector<SimulatorDevice> devices);
    static SimulatorError deviceNotFound(std::string query, std::vector<SimulatorDevice> devices);
    static SimulatorError notBooted(SimulatorDevice device);
    static SimulatorError recordingFailed(std::string message);
    static SimulatorError audioUnsupported();

    const Case& value() const { return value_; }
    template <class T> const T* as() const { return std::get_if<T>(&value_); }
    template <class T> bool is() const { return std::holds_alternative<T>(value_); }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const SimulatorError& a, const SimulatorError& b) { return a.value_ == b.value_; }

private:
    Case value_;
    std::string description_;
};

} // namespace movlark
