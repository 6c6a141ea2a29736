#pragma once

#include <string>
#include <string_view>

namespace movlark::Localizer {

// User-visible texts are looked up by dotted key ("settings.loopCount.once"). The program ships
// English only, so the table maps each key to its English text.

// The English text of `key`; the key itself when the table has none, so a missing entry shows
// up on screen instead of an empty label.
std::string text(std::string_view key);
// The table's text when it knows `key`, else `english` (callers that carry their own default).
std::string text(std::string_view key, std::string_view english);
bool contains(std::string_view key);

} // namespace movlark::Localizer
