#pragma once

#include <string>

namespace movlark {

// Whether a page address may be handed to the browser: an absolute http, https, file, about or
// data URL, with no blank or control character (and so never a command-line switch). Both the
// script engine and the discovery tools refuse other addresses before any browser starts.
bool isInspectableURL(const std::string& url);

} // namespace movlark
