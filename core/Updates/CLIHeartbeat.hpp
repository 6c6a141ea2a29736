#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace movlark {

// At most one "app_session" event a day for the command-line tool, only with consent (stored, or
// MOVLARK_ANALYTICS). State lives in "analytics.json" in the state folder, re-read on every call.
// Nothing here reads the clock or the environment by itself: callers pass them in.
class CLIHeartbeat {
public:
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* channel = "cli";
    static constexpr const char* envKey = "MOVLARK_ANALYTICS";

    struct State {
        bool enabled = false;
        std::string clientID;
        std::optional<std::string> lastHeartbeat; // UTC day key of the last event sent

        bool operator==(const State&) const = default;
    };

    // No folder: home + "/.movlark". Touches nothing.
    explicit CLIHeartbeat(std::optional<std::filesystem::path> stateDirectory = std::nullopt);

    const std::filesystem::path& stateDirectory() const { return stateDirectory_; }
    std::filesystem::path stateFile() const { return stateDirectory_ / "analytics.json"; }

    // The stored state; a missing or undecodable file gives the default state (consent off, a new
    // client identifier, no day), which is written at once.
    State load() const;
    void setEnabled(bool enabled) const;
    void recordHeartbeat(const std::string& day) const;
    // The effective consent: the stored one unless MOVLARK_ANALYTICS in `environment` says
    // otherwise. May create the state file.
    bool isEnabled(const Environment& environment) const;
    // With consent and no event yet on `now`'s UTC day: records the day, then posts the event
    // ("/event", 3 s, reply ignored). Never throws; returns whether a request was sent.
    bool fireIfDue(const std::string& cliVersion, std::chrono::system_clock::time_point now,
                   const Environment& environment) const;

    // "1", "true", "yes", "on" (any case) → true; "0", "false", "no", "off" → false; anything
    // else or none → `fileEnabled`.
    static bool effectiveConsent(bool fileEnabled, const std::optional<std::string>& envValue);
    // "YYYY-MM-DD" of `moment` in UTC.
    static std::string dayKey(std::chrono::system_clock::time_point moment);
    // The process environment as a map.
    static Environment processEnvironment();

private:
    void save(const State& state) const;
    void relay(const std::string& clientID, const std::string& cliVersion) const;

    std::filesystem::path stateDirectory_;
};

} // namespace movlark
