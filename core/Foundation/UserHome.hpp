#pragma once

#include <string>

namespace movlark {

// The user's home folder as the process sees it: $HOME when set and not empty, else the
// password database's entry; without a trailing slash (except for "/" itself).
std::string userHomeFolder();

} // namespace movlark
