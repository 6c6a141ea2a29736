#pragma once

#include <filesystem>
#include <optional>

namespace movlark::Fonts {

// The bundled fontconfig alias file ("fonts/movlark-fonts.conf" in the resource folder) that maps
// the drawing code's font names (HelveticaNeue, Menlo, SF Mono, …) to installed fonts. Looked
// for in $MOVLARK_RESOURCE_DIR, then in the source tree's resources (development builds), then
// in ../share/movlark beside the executable. None when no candidate exists.
std::optional<std::filesystem::path> aliasFile();

// Adds the alias file to the process's current fontconfig configuration, once per process.
// Must run before the first Pango font map is created so that every font map sees the aliases;
// the text functions of Canvas call it first. Thread-safe; never throws. A missing or broken
// file is logged once and text falls back to fontconfig's defaults.
void ensureAliasesLoaded();

} // namespace movlark::Fonts
