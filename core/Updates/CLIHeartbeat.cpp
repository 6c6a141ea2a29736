/*
 * Sends a daily usage event for the command-line tool when consent allows it. fireIfDue checks
 * consent, compares the stored day with today's, records today and then posts the event. Consent,
 * the client identifier and the last day live in one JSON file; a change loads it, alters one
 * field and writes the whole state back. The object itself caches nothing but the folder.
 */
#include "Updates/CLIHeartbeat.hpp"

#include "Foundation/PartFile.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/UserHome.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/ServiceEndpoints.hpp"
#include "Foundation/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

extern char** environ;

namespace movlark {
namespace {

std::optional<CLIHeartbeat::State> decode(const std::string& text) {
    // The false argument turns a syntax error into a discarded value, so broken text ends in
    // nullopt and not in an exception.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto enabled = json.find("enabled");
    const auto clientID = json.find("clientID");
    if (enabled == json.end() || !enabled->is_boolean()) return std::nullopt;
    if (clientID == json.end() || !clientID->is_string()) return std::nullopt;
    CLIHeartbeat::State state;
    state.enabled = enabled->get<bool>();
    state.clientID = clientID->get<std::string>();
    // An absent or null day means no event yet. A day of another type rejects the whole state, and
    // load() then starts afresh with consent off.
    if (const auto last = json.find("lastHeartbeat"); last != json.end() && !last->is_null()) {
        if (!last->is_string()) return std::nullopt;
        state.lastHeartbeat = last->get<std::string>();
    }
    return state;
}

} // namespace

CLIHeartbeat::CLIHeartbeat(std::optional<std::filesystem::path> stateDirectory)
    : stateDirectory_(stateDirectory ? std::move(*stateDirectory)
                                     : std::filesystem::path(userHomeFolder()) / ".movlark") {}

CLIHeartbeat::State CLIHeartbeat::load() const {
    try {
        if (auto state = decode(readRegularFileText(stateFile(), kMaxStateFileBytes))) return *state;
    } catch (const std::exception&) {
        // Missing or unreadable: the default state below.
    }
    State fresh;
    fresh.enabled = false;
    fresh.clientID = makeUUIDString();
    // Without this write the next load() would make up another identifier.
    save(fresh);
    return fresh;
}

void CLIHeartbeat::setEnabled(bool enabled) const {
    State state = load();
    state.enabled = enabled;
    save(state);
}

void CLIHeartbeat::recordHeartbeat(const std::string& day) const {
    State state = load();
    state.lastHeartbeat = day;
    save(state);
}

bool CLIHeartbeat::isEnabled(const Environment& environment) const {
    const State state = load();
    std::optional<std::string> value;
    if (const auto found = environment.find(envKey); found != environment.end()) value = found->second;
    return effectiveConsent(state.enabled, value);
}

bool CLIHeartbeat::fireIfDue(const std::string& cliVersion, std::chrono::system_clock::time_point now,
                             const Environment& environment) const {
    // Consent is tested first, so without it no day is recorded.
    if (!isEnabled(environment)) return false;
    const std::string today = dayKey(now);
    // Tested for equality, not order: a stored day later than today, left by a clock that was set
    // back, does not hold the event up.
    if (load().lastHeartbeat == today) return false;
    // Recorded before sending: a send that fails is not repeated the same day.
    recordHeartbeat(today);
    const std::string clientID = load().clientID;
    if (ServiceEndpoints::serviceBase().empty()) return false;
    relay(clientID, cliVersion);
    return true;
}

bool CLIHeartbeat::effectiveConsent(bool fileEnabled, const std::optional<std::string>& envValue) {
    if (!envValue) return fileEnabled;
    std::string lowered = *envValue;
    // tolower is defined for unsigned char values and EOF; a negative plain char would be
    // undefined behaviour.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "on") return true;
    if (lowered == "0" || lowered == "false" || lowered == "no" || lowered == "off") return false;
    return fileEnabled;
}

std::string CLIHeartbeat::dayKey(std::chrono::system_clock::time_point moment) {
    // floor rounds towards the past, also before 1970: one second before the epoch gives
    // 1969-12-31, where a truncating cast would give 1970-01-01.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(moment)};
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", static_cast<long>(static_cast<int>(day.year())),
                  static_cast<long>(static_cast<unsigned>(day.month())),
                  static_cast<long>(static_cast<unsigned>(day.day())));
    return text;
}

CLIHeartbeat::Environment CLIHeartbeat::processEnvironment() {
    Environment environment;
    // environ is an array of NAME=value texts closed by a null pointer.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The cut is at the first equals sign, so A=b=c becomes A with b=c. emplace keeps the
        // first entry when a name occurs twice.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

void CLIHeartbeat::save(const State& state) const {
    std::error_code error;
    // Saving is best effort: a folder that cannot be made is not reported, and exceptions from the
    // write below are swallowed too.
    std::filesystem::create_directories(stateDirectory_, error);
    nlohmann::json json = {{"enabled", state.enabled}, {"clientID", state.clientID}};
    if (state.lastHeartbeat) json["lastHeartbeat"] = *state.lastHeartbeat;
    try {
        // dump() stays inside the try because it throws on text that is not UTF-8. Mode 0600 is
        // for the owner alone.
        PartFile::replaceWith(stateFile(), json.dump(), 0600);
    } catch (const std::exception&) {
        // Unwritable: the caller goes on with the state it holds.
    }
}

void CLIHeartbeat::relay(const std::string& clientID, const std::string& cliVersion) const {
    nlohmann::json body = {
        {"name", "app_session"},
        {"client_id", clientID},
        {"params", {{"app_version", cliVersion}, {"install_channel", channel}}},
    };
    HttpRequest request;
    request.method = "POST";
    request.url = ServiceEndpoints::serviceURL("/event");
    request.headers = {{"Content-Type", "application/json"}};
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        return; // not serialisable (a version that isn't UTF-8): no request
    }
    request.timeoutSeconds = 3;
    HttpClient::send(request); // the answer is not looked at
}

} // namespace movlark
