#pragma once

#include <string>
#include <string_view>

namespace movlark {

// A random (version 4) UUID in its upper-case text form, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
std::string makeUUIDString();

// Whether `text` is a UUID in its 36-character text form (hex digits of either case, dashes after
// the 8th, 12th, 16th and 20th). Ids that name files are checked with it, so nothing else (a
// hand-typed "../x", say) ever reaches a path.
bool isUUIDString(std::string_view text);

} // namespace movlark
