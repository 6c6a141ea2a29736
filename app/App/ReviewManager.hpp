#pragma once

#include <string>

namespace movlark::ReviewManager {

inline constexpr const char* kCompletionCountKey = "gifCompletionCount";
inline constexpr const char* kLastPromptVersionKey = "lastReviewPromptVersion";

// The application's version as compared and stored: AppInfo::shortVersion(), "0" when unknown.
std::string currentAppVersion();

// Counts one finished export (copy, save or share) in the standard preferences. From the third
// on, the first completion in a new application version stores that version and logs the review
// request ("Movlark: review requested for version <v>"); this desktop has no store to ask.
void recordGIFCompletion();

} // namespace movlark::ReviewManager
