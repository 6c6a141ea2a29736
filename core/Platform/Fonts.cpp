#include "Platform/Fonts.hpp"

#include "Platform/Log.hpp"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace movlark::Fonts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAliasFileName = "movlark-fonts.conf";

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

std::optional<fs::path> aliasFile() {
    try {
        if (const char* dir = std::getenv("MOVLARK_RESOURCE_DIR"); dir && *dir) {
            fs::path candidate = fs::path(dir) / "fonts" / kAliasFileName;
            if (isFile(candidate)) return candidate;
        }
#ifdef MOVLARK_SOURCE_RESOURCE_DIR
        if (fs::path candidate = fs::path(MOVLARK_SOURCE_RESOURCE_DIR) / "fonts" / kAliasFileName;
            isFile(candidate))
            return candidate;
#endif
        std::error_code error;
        fs::path executable = fs::read_symlink("/proc/self/exe", error);
        if (!error) {
            fs::path candidate =
                executable.parent_path() / ".." / "share" / "movlark" / "fonts" / kAliasFileName;
            if (isFile(candidate)) return candidate.lexically_normal();
        }
    } catch (...) {
        // Only allocation can fail here; treat it as "not found".
    }
    return std::nullopt;
}

void ensureAliasesLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            std::optional<fs::path> file = aliasFile();
            if (!file) {
                log::warning("MovlarkCore: font aliases not found (fonts/movlark-fonts.conf); "
                             "text uses fontconfig's default fonts");
                return;
            }
            // FcConfigGetCurrent() initialises fontconfig when nothing has yet; the aliases are
            // appended to the live configuration, so font maps created afterwards apply them.
            FcConfig* config = FcConfigGetCurrent();
            auto* name = reinterpret_cast<const FcChar8*>(file->c_str());
            if (!config || !FcConfigParseAndLoad(config, name, FcTrue))
                log::warning("MovlarkCore: could not load font aliases from " + file->string());
        } catch (...) {
            // Logging may fail to allocate; text still works with the default fonts.
        }
    });
}

} // namespace movlark::Fonts
