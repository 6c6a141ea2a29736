/*
 * Extracts simulator devices from the control tool's JSON text. Damage to the outer structure
 * raises one common error, while a malformed runtime or entry is passed over so that the rest can
 * still be listed.
 */
#include "Capture/SimctlDeviceListParser.hpp"

#include "Capture/SimulatorError.hpp"
#include "Foundation/JSONReader.hpp"

#include <nlohmann/json.hpp>

namespace movlark {

namespace {

SimulatorError parseFailure() {
    return SimulatorError::recordingFailed("could not parse 'simctl list devices --json' output");
}

bool isArrayOfObjects(const nlohmann::ordered_json& value) {
    if (!value.is_array()) return false;
    // An empty array passes and simply adds no devices; one element that is not an object rejects
    // the whole runtime.
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

} // namespace

std::vector<SimulatorDevice> SimctlDeviceListParser::parse(std::string_view json) {
    try {
        JSONReader::refuseNulBytes(json);
    } catch (const JSONReadError&) {
        throw parseFailure();
    }
    // ordered_json keeps the runtimes in document order.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
    // Parsing is called with exceptions turned off, so bad JSON arrives here as a discarded value.
    if (document.is_discarded() || !document.is_object()) throw parseFailure();
    auto devicesMember = document.find("devices");
    if (devicesMember == document.end() || !devicesMember->is_object()) throw parseFailure();

    std::vector<SimulatorDevice> devices;
    for (const auto& [runtime, entries] : devicesMember->items()) {
        (void)runtime;
        if (!isArrayOfObjects(entries)) continue;
        for (const auto& entry : entries) {
            auto udid = entry.find("udid");
            auto name = entry.find("name");
            if (udid == entry.end() || name == entry.end() || !udid->is_string() || !name->is_string())
                continue;
            auto state = entry.find("state");
            // The type is checked before get_ref, which throws on a value that is not a string. A
            // missing or non-string state counts as not booted.
            bool booted = state != entry.end() && state->is_string() &&
                          state->get_ref<const std::string&>() == "Booted";
            devices.push_back({udid->get<std::string>(), name->get<std::string>(), booted});
        }
    }
    return devices;
}

} // namespace movlark
