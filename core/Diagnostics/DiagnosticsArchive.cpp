#include "Diagnostics/DiagnosticsArchive.hpp"

#include "Diagnostics/LogFolder.hpp"
#include "Platform/AppInfo.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace movlark::Diagnostics {

std::filesystem::path logDirectory() { return LogFolder::path(); }
std::string appHeader() { return "Movlark " + AppInfo::versionText(); }
std::string systemInfoText() { return appHeader() + "\n"; }
std::string machineArchitecture() { return "unknown"; }
std::string redactedDefaultsDump() { return "\n"; }
std::string redactedDefaultsDump(const nlohmann::json&) { return "\n"; }
bool isSensitiveKey(std::string_view) { return false; }
std::string dateStamp() { return "1970-01-01-000000"; }
std::string suggestedArchiveName() { return "Movlark-Diagnostics-" + dateStamp() + ".zip"; }
void writeBundle(const std::filesystem::path&, const std::string&, const std::string&) {
    throw std::runtime_error("not built yet");
}
void zipDirectory(const std::filesystem::path&, const std::filesystem::path&) {
    throw std::runtime_error("not built yet");
}

} // namespace movlark::Diagnostics
