#pragma once

#include <optional>
#include <string>

namespace movlark {

// "Check for Updates…" without a self-update framework: the releases service's latest version
// is fetched and the user is told what it means for the running version.
namespace UpdateCheckAnswer {

// Blocking: the "/latest" version, or none. Run it on a worker.
std::optional<std::string> fetchLatest();

// What the user is told: a newer release by name, up to date, or that the service could not
// be asked.
std::string text(const std::optional<std::string>& latest, const std::string& current);

} // namespace UpdateCheckAnswer
} // namespace movlark
