#pragma once

#include <filesystem>
#include <string_view>

namespace movlark::SplashPhaseFile {

// Where interface tests read the splash's phase: "movlark_splash_phase.txt" in the private
// temporary folder (TempFolder::privateFolder()).
std::filesystem::path path();

// Replaces the file with `label` (UTF-8, no line end) through a part file and a rename, so a
// reader sees the old label or the new one, never a mix. Errors are ignored.
void write(std::string_view label);

} // namespace movlark::SplashPhaseFile
