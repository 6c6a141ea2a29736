#include "App/ReviewManager.hpp"

#include "Platform/AppInfo.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesStore.hpp"

#include <cstdint>
#include <limits>

namespace movlark::ReviewManager {

namespace {
constexpr int64_t kPromptThreshold = 3;
}

std::string currentAppVersion() {
    const std::string version = AppInfo::shortVersion();
    return version.empty() || version == "unknown" ? "0" : version;
}

void recordGIFCompletion() {
    PreferencesStore preferences = PreferencesStore::standard();
    const int64_t previous = preferences.integer(kCompletionCountKey).value_or(0);
    // A count at the top of its range stays there rather than wrapping negative.
    const int64_t count = previous == std::numeric_limits<int64_t>::max() ? previous : previous + 1;
    preferences.setInteger(kCompletionCountKey, count);
    if (count < kPromptThreshold) return;

    const std::string version = currentAppVersion();
    if (preferences.string(kLastPromptVersionKey) == version) return;
    preferences.setString(kLastPromptVersionKey, version);
    // There is no store review prompt on this desktop; the request is only recorded.
    log::info("Movlark: review requested for version " + version);
}

} // namespace movlark::ReviewManager
