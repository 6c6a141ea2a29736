#pragma once

#include <string_view>

namespace movlark {

// The answer of the gate in front of every interactive recording.
//   granted       the recording may start;
//   splashActive  the first-run splash is up and was brought forward: nudge it, start nothing;
//   denied        permission is known to be missing (never answered by the gate itself);
//   waitFailed    the permission panel was closed, cancelled or timed out.
enum class PermissionCheckResult { granted, splashActive, denied, waitFailed };

std::string_view rawValue(PermissionCheckResult result);

} // namespace movlark
