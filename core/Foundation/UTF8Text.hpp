#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace movlark::UTF8Text {

// Text of the MCP server is UTF-8 in std::string. These helpers give it the properties the
// protocol relies on: always well-formed, trimmed like the platform's white-space set, and
// compared and lower-cased by Unicode rules rather than by bytes.

// Replaces every ill-formed sequence by U+FFFD, one replacement per maximal ill-formed
// subpart (the Unicode recommendation, which is also what the platform's decoders do).
std::string repaired(std::string_view bytes);

// The size in bytes that repaired(bytes) has, found without building it: each replacement
// takes three bytes, so a text of ill-formed bytes grows threefold.
std::size_t repairedSize(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isValid(std::string_view bytes);

// Removes Unicode white space and line breaks (tab, LF, VT, FF, CR, space, NEL, NBSP, the
// U+2000 spaces, LS, PS, …) from both ends of well-formed text.
std::string_view trimmedWhitespace(std::string_view text);

// Full Unicode lower-casing (ICU, root locale), so that e.g. the Kelvin sign becomes "k".
// Ill-formed input is repaired first.
std::string lowercased(std::string_view text);

// Canonical equivalence: equal after NFC normalisation ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace movlark::UTF8Text
