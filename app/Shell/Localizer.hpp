#pragma once

#include "Encoding/OutputFormat.hpp"

#include <map>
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
// A text that names the output format: looked up as `key` for GIF and as "<key>.<raw value>"
// ("recording.announce.encoding.webp") for the others, so no format borrows the GIF wording;
// `english` is the default and names the format itself.
std::string formatText(std::string_view key, OutputFormat format, std::string_view english);

// Every text handed out so far in this process, by key (the latest text of a key wins). Each
// key's first text also goes to the trace as a "text" record (key, text), so a check outside
// the process can read what a session showed. Any thread.
std::map<std::string, std::string> servedTexts();

} // namespace movlark::Localizer
