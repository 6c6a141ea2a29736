#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace movlark {

// Whether the releases service offers a newer command-line tool, asked at most once a day, and
// the checksum of the latest release. Blocking calls that never throw: every failure is none.
class UpdateChecker {
public:
    using Clock = std::chrono::system_clock;

    struct SHA256Response {
        std::string version;
        std::string sha256;
    };

    // Unless `force`, returns none without a request when the last successful check is less than
    // 86,400 s before `now`. Otherwise fetches "/latest"; a successful fetch is recorded (time
    // `now`) before the comparison; returns the fetched version when it is newer than
    // `currentVersion`.
    static std::optional<std::string> checkForUpdate(const std::string& currentVersion, bool force,
                                                     Clock::time_point now = Clock::now());
    // Whether this build can ask the releases service at all: it has a service address and a
    // service key (the build's or the environment's). Without them every fetch is none.
    static bool isSetUp();
    // "version" of "/latest" (5 s), or none.
    static std::optional<std::string> fetchLatestVersion();
    // ("version", "sha256") of "/download/sha256" (10 s), or none.
    static std::optional<SHA256Response> fetchLatestSHA256();

    // home + "/.movlark/last-update-check".
    static std::filesystem::path checkTimeFile();
    // Whether the check-time file names a moment less than 86,400 s before `now` (a later
    // moment counts as recent); a missing or damaged file: false.
    static bool wasRecentlyChecked(Clock::time_point now = Clock::now());
    // Writes `now` to the check-time file (shortest round-trip decimal seconds, atomic replace);
    // failures ignored.
    static void recordCheck(Clock::time_point now = Clock::now());
    // The check-time file's text for `seconds` since 1970: shortest round-trip decimal, a whole
    // number keeps ".0".
    static std::string formatCheckTime(double seconds);
};

} // namespace movlark
