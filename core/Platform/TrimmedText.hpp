#pragma once

#include <string>
#include <string_view>

namespace movlark {

// `text` without the ASCII white space (space, tab, line feed, carriage return, vertical tab,
// form feed) at either end; white space inside stays. Other bytes, UTF-8 included, are kept.
std::string trimmed(std::string_view text);

} // namespace movlark
